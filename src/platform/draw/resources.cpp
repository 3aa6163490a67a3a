/*
 * Finds the bitmaps, icons and cursors compiled into the program through Qt's resource system. The
 * unit registers the compiled data when it starts and withdraws it when it ends, so lookups belong
 * between the two. Each one turns a kind and a name into a resource path; the two loaders raise
 * EResNotFound for an empty or unknown name.
 */
#include "resources.h"
#include "ustring.h"

#include <QFile>
#include <QImage>
#include <QResource>

#include <algorithm>
#include <cctype>

// The compiled resource file (bitmaps.qrc), generated into the build.
extern const unsigned char ProgramBitmapsData[];

namespace {

// Remembers success, so that only data really registered is withdrawn.
bool Registered = false;

void InitializeResources()
{
    Registered = QResource::registerResource(ProgramBitmapsData);
}

void FinalizeResources()
{
    if (Registered)
        QResource::unregisterResource(ProgramBitmapsData);
    Registered = false;
}

// A bitmap called "open" becomes ":/bitmaps/OPEN". Qt compares these paths with case, so the
// stored names must be upper case.
QString ResourcePath(std::string_view Name, TResourceKind Kind)
{
    const std::string Upper = UpperCase(Name);
    const char* Folder = Kind == rkBitmap ? ":/bitmaps/" : Kind == rkIcon ? ":/icons/" : ":/cursors/";
    return QString::fromLatin1(Folder) + QString::fromStdString(Upper);
}

} // namespace

const TUnit UnitResources = {"resources", &InitializeResources, &FinalizeResources};

bool ProgramResourceExists(std::string_view Name, TResourceKind Kind)
{
    return !Name.empty() && QFile::exists(ResourcePath(Name, Kind));
}

std::string LoadProgramResource(std::string_view Name, TResourceKind Kind)
{
    QFile File(ResourcePath(Name, Kind));
    if (Name.empty() || !File.open(QIODevice::ReadOnly))
        throw EResNotFound("Resource " + std::string(Name) + " not found");
    std::string Bytes = File.readAll().toStdString();
    // A bitmap resource is kept without the file header of a bitmap file.
    constexpr std::size_t FileHeaderSize = 14;
    // TBitmap::LoadFromResourceName puts a new header in front.
    if (Kind == rkBitmap)
        Bytes.erase(0, std::min(Bytes.size(), FileHeaderSize));
    return Bytes;
}

QImage LoadProgramCursor(std::string_view Name, TPoint& HotSpot)
{
    QImage Image;
    if (Name.empty() || !Image.load(ResourcePath(Name, rkCursor)))
        throw EResNotFound("Resource " + std::string(Name) + " not found");
    // The hot spot travels in the image's text, the centre when it does not.
    bool HasX = false, HasY = false;
    const int X = Image.text(QStringLiteral("HotSpotX")).toInt(&HasX);
    const int Y = Image.text(QStringLiteral("HotSpotY")).toInt(&HasY);
    // Each coordinate falls back by itself: a 32 by 32 image that states only X = 4 gets (4, 16).
    HotSpot = {HasX ? X : Image.width() / 2, HasY ? Y : Image.height() / 2};
    return Image;
}

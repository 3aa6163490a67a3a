/*
 * Finds pictures by name in a list of folders, keeps them in one shared cache and has registered
 * resources reload when the folders, the toolbar size or the cache change. A TManagedResource
 * turns a name list file or its comma-separated names into items; an item resolves its name to
 * file paths through the manager, and UpdateGraphics then makes one link per path. Links fetch
 * through FindGraphic on first use and hold bare pointers, since the manager owns the pictures.
 * CacheGeneration tells a link that its pointers are out of date. The manager must exist before a
 * resource is constructed, or that resource is never registered.
 */
#include "rscmngr.h"

#include "xmlsvg.h"

#include "uq7cst.h"

#include "encoding.h"
#include "fileutil.h"
#include "format.h"
#include "streams.h"
#include "strlists.h"
#include "sysutils.h"
#include "typinfo.h"
#include "ustring.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <fnmatch.h>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

// Created and deleted by the unit's initialiser and finaliser at the end. It is null before and
// after that span, which is why resources, items and links test it before use.
TResourceManager* GlbResourceManager = nullptr;

namespace {

// The picture for a name that resolves to nothing: a framed diagonal.
constexpr const char* MissingImageSvg =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"48\" height=\"48\" viewBox=\"0 0 48 48\">"
    "<g><g>"
    "<rect x=\"1\" y=\"1\" width=\"47\" height=\"47\" style=\"fill:none;stroke:#000000;stroke-width:1\"/>"
    "<path d=\"M 1,1 L 47,47\" style=\"fill:none;stroke:#000000;stroke-width:1\"/>"
    "</g></g></svg>";

// Indexed by fToolBarSize; the first entry adds nothing, so that size uses the plain name.
constexpr const char* ToolBarSuffixes[] = {"", "24", "32"};

// Bumped by every clearing of the cache: a link holding pictures of an older
// generation fetches them again.
unsigned CacheGeneration = 0;

// Keeps empty parts: "a;;b" gives "a", "" and "b", and an empty text gives one empty part. Callers
// that must not see an empty part skip it themselves, while UpdateGraphics relies on it to show
// the missing-image picture for a layer that was not found.
std::vector<std::string> Split(std::string_view Text, char Separator)
{
    std::vector<std::string> Parts;
    std::size_t Start = 0;
    for (;;) {
        const std::size_t At = Text.find(Separator, Start);
        Parts.emplace_back(Text.substr(Start, At == std::string_view::npos ? std::string_view::npos : At - Start));
        if (At == std::string_view::npos)
            return Parts;
        Start = At + 1;
    }
}

std::string Slashes(std::string_view Text)
{
    std::string S(Text);
    std::replace(S.begin(), S.end(), '\\', '/');
    return S;
}

// An empty folder stays empty: adding a slash would turn a relative name into one under the root.
std::string WithSlash(std::string_view Folder)
{
    std::string S = Slashes(Folder);
    if (!S.empty() && S.back() != '/')
        S += '/';
    return S;
}

// The error code overload makes a missing or unreadable path answer false instead of throwing;
// IsFile does the same.
bool IsFolder(const fs::path& P)
{
    std::error_code Ignored;
    return fs::is_directory(P, Ignored);
}

bool IsFile(const std::string& P)
{
    std::error_code Ignored;
    return fs::is_regular_file(P, Ignored);
}

// The entries of a folder sorted by name, ASCII case ignored, so that
// indexes do not depend on the directory's own order.
std::vector<std::string> SortedEntries(const std::string& Folder, bool Folders)
{
    std::vector<std::string> Names;
    std::error_code Error;
    for (fs::directory_iterator It(Folder.empty() ? "." : Folder, Error), End; !Error && It != End;
         It.increment(Error)) {
        // Dot entries are left out, for files and folders alike.
        const std::string Name = It->path().filename().string();
        if (Name.empty() || Name[0] == '.')
            continue;
        if (IsFolder(It->path()) != Folders)
            continue;
        Names.push_back(Name);
    }
    std::sort(Names.begin(), Names.end(), [](const std::string& A, const std::string& B) {
        // Names that differ only in case fall back to a byte comparison, so "A.bmp" and "a.bmp"
        // also have a fixed order.
        const int C = CompareText(A, B);
        return C != 0 ? C < 0 : A < B;
    });
    return Names;
}

// The files matching a pattern whose last part may hold wildcards, as full
// paths.
std::vector<std::string> MatchFiles(const std::string& Pattern)
{
    // "img/tool*.bmp" splits into the folder "img/" and the mask "tool*.bmp". Without a slash the
    // folder is empty, which SortedEntries reads as the current one. The match itself respects
    // case, although the sorting does not.
    const std::size_t Slash = Pattern.rfind('/');
    const std::string Folder = Slash == std::string::npos ? std::string() : Pattern.substr(0, Slash + 1);
    const std::string Mask = Slash == std::string::npos ? Pattern : Pattern.substr(Slash + 1);
    std::vector<std::string> Paths;
    for (const std::string& Name : SortedEntries(Folder, false))
        if (fnmatch(Mask.c_str(), Name.c_str(), 0) == 0)
            Paths.push_back(Folder + Name);
    return Paths;
}

// UTF-8 when the bytes are (a mark included), else the 8-bit code page.
std::string DecodeNameList(std::string Bytes)
{
    // The mark has to go before the list is read: Reload drops lines whose first byte is not a
    // letter, digit or underscore, so a mark left in place would cost the first name.
    if (Bytes.starts_with("\xEF\xBB\xBF"))
        Bytes.erase(0, 3);
    if (IsValidUtf8(Bytes))
        return Bytes;
    return AnsiToUtf8(Bytes);
}

// The picture holder's class for the file's extension loads it straight
// into a picture of that class: the same result as loading through a holder
// and copying, without parsing or copying the picture twice.
std::unique_ptr<TGraphic> LoadGraphicFile(std::string_view FileName)
{
    // A dot counts only after the last slash: "a/b.png" gives ".png", while "img.d/readme" gives
    // no extension.
    const std::size_t Dot = FileName.rfind('.');
    const std::size_t Slash = FileName.rfind('/');
    const std::string_view Extension =
        Dot == std::string_view::npos || (Slash != std::string_view::npos && Dot < Slash) ? std::string_view()
                                                                                            : FileName.substr(Dot);
    const TGraphicClass Class = TPicture::GraphicClassOfExtension(Extension);
    std::unique_ptr<TGraphic> Graphic(Class ? dynamic_cast<TGraphic*>(Class->CreateInstance()) : nullptr);
    if (!Graphic) {
        TPicture Holder; // raises the holder's own error for the file
        Holder.LoadFromFile(FileName);
        // Reached only if the holder loads the file without raising an error; it keeps a null
        // picture from being used below.
        throw EInvalidGraphic("Unknown picture file extension (" + std::string(Extension) + ")");
    }
    Graphic->LoadFromFile(FileName);
    return Graphic;
}

// Parses the picture anew on each call; FindGraphic caches the result under the empty name, once
// per requested size.
std::unique_ptr<TGraphic> MakeMissingImage()
{
    auto Svg = std::make_unique<TsvgGraphic>();
    TStringStream Stream(MissingImageSvg);
    Svg->LoadFromStream(Stream);
    return Svg;
}

} // namespace

// ---------------------------------------------------------------------------

TGraphicItem::TGraphicItem(std::string_view iName, int iWidth, int iHeight, bool iEnabled,
                           std::unique_ptr<TGraphic> aGraphic)
    : fName(iName), fGraphic(std::move(aGraphic)), fWidth(iWidth), fHeight(iHeight), fEnabled(iEnabled)
{
}

TGraphicItem::~TGraphicItem() = default;

TGraphicList::TGraphicList()
{
    FItems.reserve(64);
}

TGraphicList::~TGraphicList() = default;

void TGraphicList::Clear()
{
    FItems.clear();
}

// The enabled flag takes no part in the comparison, so the enabled and disabled requests for one
// name and size share a single picture. TResourceItem::draw depends on this when it sets the
// opacity before each drawing.
int TGraphicList::IndexOf(std::string_view iName, int iWidth, int iHeight, bool) const
{
    for (std::size_t I = 0; I < FItems.size(); ++I) {
        const TGraphicItem& G = *FItems[I];
        if (G.Name() == iName && G.Width() == iWidth && G.Height() == iHeight)
            return static_cast<int>(I);
    }
    return -1;
}

// Takes ownership of the picture. Items are held by pointer, so the returned item and its picture
// stay where they are when the vector grows, until the list is cleared.
TGraphicItem* TGraphicList::Add(std::string_view iName, int iWidth, int iHeight, bool iEnabled,
                                std::unique_ptr<TGraphic> aGraphic)
{
    FItems.push_back(std::make_unique<TGraphicItem>(iName, iWidth, iHeight, iEnabled, std::move(aGraphic)));
    return FItems.back().get();
}

// ---------------------------------------------------------------------------

TResourceManager::TResourceManager()
{
    fDirectory = GetResourcesPath();
    UpdateDirectories();
}

// Raising the generation makes links that outlive the manager forget their freed pictures; with no
// manager to ask, they then return null.
TResourceManager::~TResourceManager()
{
    TGraphicList::Clear();
    ++CacheGeneration;
}

// Frees every cached picture, so pointers obtained from FindGraphic are dead afterwards. The new
// generation makes each link drop its pointers the next time it is asked.
void TResourceManager::Clear()
{
    TGraphicList::Clear();
    ++CacheGeneration;
}

// The order matters: the folder list must be rebuilt before the resources are notified, because
// their reload resolves names through it. An unchanged value returns early and keeps the cache.
void TResourceManager::SetDirectory(std::string_view Value)
{
    if (fDirectory == Value)
        return;
    Clear();
    fDirectory = Value;
    UpdateDirectories();
    NotifyResources();
}

void TResourceManager::SetSaveDirectory(std::string_view Value)
{
    if (fSaveDirectory == Value)
        return;
    fSaveDirectory = Value;
    if (fSaveDirectory.empty())
        return;
    // The folder is made first because SaveNameList only opens a file and creates no folders. From
    // here on SetName and SetResourceName also write their lists while the save directory is set.
    fs::create_directories(Slashes(fSaveDirectory));
    SaveResourceNames(fSaveDirectory);
}

// The cache is kept: pictures are stored by full path and size, so a file for another toolbar size
// has its own entry.
void TResourceManager::SetToolBarSize(TResToolBarSize Value)
{
    if (fToolBarSize == Value)
        return;
    fToolBarSize = Value;
    NotifyResources();
}

// Lists each folder of the ';' separated setting, followed by its direct sub-folders in name
// order; deeper levels are not searched. With "img;skin" and a sub-folder "img/a" the result is
// "img/", "img/a/", "skin/". This order is the search order of FindFile, where the first hit wins.
void TResourceManager::UpdateDirectories()
{
    fDirectories.clear();
    for (const std::string& Part : Split(fDirectory, ';')) {
        // An empty part would mean the root and all its sub-folders.
        if (Part.empty())
            continue;
        const std::string Folder = WithSlash(Part);
        fDirectories.push_back(Folder);
        for (const std::string& Sub : SortedEntries(Folder, true))
            if (!SameText(Sub, "cache"))
                fDirectories.push_back(Folder + Sub + "/");
    }
}

std::string TResourceManager::FindFile(std::string_view iName) const
{
    const std::string Name = Slashes(iName);
    for (const std::string& Folder : fDirectories) {
        std::string Path = Folder + Name;
        if (IsFile(Path))
            return Path;
    }
    return {};
}

// Tries files first, then the registered translators, then falls back to a program resource. For
// the toolbar type with the second size, "open" is looked up as "open24.bmp", "open" and
// "open.bmp", each through all folders before the next name is tried. In the fallback Result stays
// empty and only ResSource and ResNames tell the caller what to use, so an empty Result means that
// no path was found.
void TResourceManager::Translator(std::string& Result, TResManagedType ResType, std::string_view ResourceName,
                                  TResourceSource& ResSource, std::uintptr_t& ResHandle, TResourceItemList* ResNames)
{
    Result.clear();
    if (ResType == rtToolBar)
        Result = FindFile(Format("%s%s.bmp", {std::string(ResourceName), ToolBarSuffixes[fToolBarSize]}));
    if (Result.empty())
        Result = FindFile(ResourceName);
    if (Result.empty())
        Result = FindFile(std::string(ResourceName) + ".bmp");
    if (!Result.empty()) {
        ResSource = rscFile;
        ResHandle = 0;
        if (ResNames)
            ResNames->Add(Result);
        return;
    }
    {
        // Held while the translators run, so that none can be removed during the walk. The first
        // one that fills Result ends the search and is responsible for the source, handle and
        // names it reports.
        std::scoped_lock Lock(fTranslatorsLock);
        for (TResourceNameTranslator* T : fTranslators) {
            T->Translate(Result, ResType, ResourceName, ResSource, ResHandle, ResNames);
            if (!Result.empty())
                return;
        }
    }
    ResHandle = 0;
    ResSource = rscResource;
    if (ResNames)
        ResNames->Add(ResourceName);
}

// True only for a source of rscFile. A name that merely falls through to the program's resources
// counts as absent, and so does one a translator resolves to another kind of source.
bool TResourceManager::ResourceExists(TResManagedType ResType, std::string_view ResourceName)
{
    std::string Result;
    TResourceSource Source = rscResource;
    std::uintptr_t Handle = 0;
    Translator(Result, ResType, ResourceName, Source, Handle, nullptr);
    return Source == rscFile;
}

// Returns the cached picture for a name and size, loading it on the first request; the cache keeps
// ownership. If loading throws, nothing is added, so the next request tries again.
TGraphic* TResourceManager::FindGraphic(std::string_view iName, int iWidth, int iHeight, bool, bool iEnabled)
{
    // A size applies only when both sides are given; with one of them zero the picture keeps its
    // own size.
    const bool Sized = iWidth != 0 && iHeight != 0;
    // "a.svg" at 16 x 16 is stored under "a.svg1616", but the file is still opened by iName. The
    // key is empty only for an empty name, which selects the missing-image picture.
    const std::string Key =
        !iName.empty() && Sized ? Format("%s%d%d", {std::string(iName), iWidth, iHeight}) : std::string(iName);
    if (const int Index = IndexOf(Key, iWidth, iHeight, iEnabled); Index >= 0)
        return getItem(Index)->Graphic();

    std::unique_ptr<TGraphic> Graphic = Key.empty() ? MakeMissingImage() : LoadGraphicFile(iName);
    // Bitmaps, SVG and PNG pictures are cached as their own class, and of these only SVG takes on
    // the requested size. Other formats are drawn into a 24-bit bitmap: a 48 x 48 picture asked
    // for at 16 x 16 is stretched, while one asked for at 0 x 0 stays 48 x 48.
    const bool Kept = dynamic_cast<TBitmap*>(Graphic.get()) || dynamic_cast<TsvgGraphic*>(Graphic.get()) ||
                      dynamic_cast<TPngImage*>(Graphic.get());
    if (!Kept) {
        auto Bitmap = std::make_unique<TBitmap>();
        Bitmap->SetPixelFormat(pf24bit);
        if (Sized && (Graphic->Width() != iWidth || Graphic->Height() != iHeight)) {
            Bitmap->SetSize(iWidth, iHeight);
            Bitmap->Canvas().StretchDraw(TRect(0, 0, iWidth, iHeight), Graphic.get());
        } else {
            Bitmap->SetSize(Graphic->Width(), Graphic->Height());
            Bitmap->Canvas().Draw(0, 0, Graphic.get());
        }
        Graphic = std::move(Bitmap);
    }
    if (auto* Svg = dynamic_cast<TsvgGraphic*>(Graphic.get()); Svg && !iName.empty() && Sized) {
        try {
            Svg->SetWidth(iWidth);
            Svg->SetHeight(iHeight);
            Svg->Preload(iName);
        } catch (const std::exception&) {
            // The copy beside the file only saves time.
        }
    }
    return Add(Key, iWidth, iHeight, iEnabled, std::move(Graphic))->Graphic();
}

// Searches only the folders named in fDirectory, not their sub-folders, unlike FindFile and
// PopulateNames. Matches are full paths, sorted within each folder; no match gives an empty
// string.
std::string TResourceManager::GetNames(std::string_view iNames, std::string_view Separator) const
{
    std::string Result;
    for (const std::string& Part : Split(fDirectory, ';')) {
        if (Part.empty())
            continue;
        for (const std::string& Path : MatchFiles(WithSlash(Part) + Slashes(iNames))) {
            if (!Result.empty())
                Result += Separator;
            Result += Path;
        }
    }
    return Result;
}

// Collects bare file names from all search folders, sub-folders included. A name found in several
// folders is listed once, in the place of its first find.
void TResourceManager::PopulateNames(std::string_view iFilter, TStrings& ls) const
{
    for (const std::string& Folder : fDirectories) {
        for (const std::string& Path : MatchFiles(Folder + Slashes(iFilter))) {
            const std::string Name = Path.substr(Path.rfind('/') + 1);
            if (ls.IndexOf(Name) < 0)
                ls.Add(Name);
        }
    }
}

void TResourceManager::Enumerator(const std::function<void(const std::string&)>& Callback) const
{
    for (const std::string& Path : MatchFiles(fDirectory + "*.bmp")) {
        std::string Name = Path.substr(Path.rfind('/') + 1);
        if (LowerCase(Name).find("256.bmp") != std::string::npos)
            continue;
        Callback(Name.substr(0, Name.size() - 4));
    }
}

void TResourceManager::GetInfos(TStrings& ls) const
{
    ls.Add("Directories");
    for (const std::string& Folder : fDirectories)
        ls.Add(Folder);
}

void TResourceManager::Refresh()
{
    Clear();
    NotifyResources();
}

void TResourceManager::RegisterResource(IManagedResource* Resource)
{
    fResources.push_back(Resource);
}

void TResourceManager::UnRegisterResource(IManagedResource* Resource)
{
    if (auto It = std::find(fResources.begin(), fResources.end(), Resource); It != fResources.end())
        fResources.erase(It);
}

void TResourceManager::SaveResourceNames(std::string_view iDirectory)
{
    for (IManagedResource* R : fResources)
        R->SaveNameList(iDirectory);
}

void TResourceManager::RegisterTranslator(TResourceNameTranslator* Item)
{
    std::scoped_lock Lock(fTranslatorsLock);
    if (std::find(fTranslators.begin(), fTranslators.end(), Item) == fTranslators.end())
        fTranslators.push_back(Item);
}

void TResourceManager::UnregisterTranslator(TResourceNameTranslator* Item)
{
    std::scoped_lock Lock(fTranslatorsLock);
    std::erase(fTranslators, Item);
}

void TResourceManager::NotifyResources()
{
    // Every resource reloads, even after one failed: one left out would keep
    // links to pictures the cache has just freed.
    std::exception_ptr First;
    // A reload runs the resource's change handler, which may create or destroy other resources.
    // Walking a copy keeps the loop valid while fResources changes; a resource registered
    // meanwhile is not reloaded here.
    const std::vector<IManagedResource*> Resources = fResources;
    for (IManagedResource* R : Resources) {
        if (std::find(fResources.begin(), fResources.end(), R) == fResources.end())
            continue; // unregistered by an earlier reload
        try {
            R->Reload();
        } catch (...) {
            if (!First)
                First = std::current_exception();
        }
    }
    // Raised only after the whole round, and only the first error survives.
    if (First)
        std::rethrow_exception(First);
}

// ---------------------------------------------------------------------------

TGraphicLink::TGraphicLink(std::string_view iName, int iWidth, int iHeight, bool iCanBeCached)
    : fName(iName), fWidth(iWidth), fHeight(iHeight), fCanBeCached(iCanBeCached)
{
}

// Fetches the picture on first use and keeps one pointer per enabled state. The generation check
// has to come before the slot is read, since after a clearing the slot points to a freed picture.
// Without a manager the result is null, which callers must expect.
TGraphic* TGraphicLink::Graphic(bool iEnabled)
{
    if (fGeneration != CacheGeneration) {
        Forget();
        fGeneration = CacheGeneration;
    }
    TGraphic*& Slot = fGraphic[iEnabled ? 1 : 0];
    if (!Slot && GlbResourceManager)
        Slot = GlbResourceManager->FindGraphic(fName, fWidth, fHeight, fCanBeCached, iEnabled);
    return Slot;
}

// ---------------------------------------------------------------------------

TResourceItem::TResourceItem(TManagedResource* aOwner) : fOwner(aOwner) {}

TResourceItem::~TResourceItem() = default;

// Builds the name from the owner's settings: path "icons", part "save" and extension ".png" give
// "icons/save.png". The owner's path and extension must therefore be set before its items are
// added; changing them later does not alter a name already resolved.
std::string TResourceItem::Resolve(std::string_view Part)
{
    if (!GlbResourceManager)
        return {};
    const std::string Name = WithSlash(fOwner->RelativePath()) + Slashes(Part) + fOwner->Extension();
    std::string Result;
    GlbResourceManager->Translator(Result, rtBitmap, Name, fResSource, fResHandle, nullptr);
    return Result;
}

// Turns a name into one path or several joined by ';'. "back+save" resolves each part and keeps
// its place even when it is not found, so a missing second part leaves "back.png;" and later draws
// the missing-image picture there. "btn*" becomes all matching files. '+' is tested first, so a
// '*' inside a joined name is not expanded.
void TResourceItem::SetName(std::string_view Value)
{
    fResName = Value;
    const std::string V = Slashes(Value);
    if (V.find('+') != std::string::npos) {
        std::string Joined;
        bool First = true;
        for (const std::string& Part : Split(V, '+')) {
            if (!First)
                Joined += ';';
            First = false;
            Joined += Resolve(Part);
        }
        fName = Joined;
    } else if (V.find('*') != std::string::npos) {
        fName = GlbResourceManager
                    ? GlbResourceManager->GetNames(WithSlash(fOwner->RelativePath()) + V + fOwner->Extension(), ";")
                    : std::string();
    } else {
        fName = Resolve(V);
    }
    // The old links belong to the previous name. None exist again until UpdateGraphics is called.
    fGraphics.clear();
}

// Makes one link per path for the given size. An item whose whole name is empty gets no links and
// draws nothing, unlike an empty part among several.
void TResourceItem::UpdateGraphics(int iWidth, int iHeight)
{
    fGraphics.clear();
    if (fName.empty())
        return;
    for (const std::string& Part : Split(fName, ';'))
        fGraphics.push_back(std::make_unique<TGraphicLink>(Part, iWidth, iHeight, fOwner->CanbeCached()));
    // Without preloading, each picture is loaded when it is first drawn or asked for. Preloading
    // also brings a loading error forward to this call.
    if (fOwner->Preload())
        for (auto& Link : fGraphics)
            Link->Graphic(true);
}

// Draws all links at the same point, so the parts of a joined name lie over each other in their
// written order.
void TResourceItem::draw(TCanvas& Canvas, int X, int Y, bool Enabled)
{
    try {
        for (auto& Link : fGraphics) {
            TGraphic* G = Link->Graphic(Enabled);
            if (!G)
                continue;
            // The document is shared through the cache with other items and with the other enabled
            // state, so the opacity is set before every drawing, also back to 1.0 for an enabled
            // one.
            if (auto* Svg = dynamic_cast<TsvgGraphic*>(G))
                Svg->Document().SetOpacity(Enabled ? 1.0 : 0.4);
            Canvas.Draw(X, Y, G);
        }
    } catch (const Exception& E) {
        throw Exception(Format("TResourceItem.draw %s :%s", {fName, E.Message()}));
    }
}

// Index must be below the number of links, so UpdateGraphics has to run first.
TGraphic* TResourceItem::getGraphic(int Index)
{
    return fGraphics[static_cast<std::size_t>(Index)]->Graphic(true);
}

TResourceItem* TResourceItemList::Add(std::string_view iName)
{
    FItems.push_back(std::make_unique<TResourceItem>(fOwner));
    FItems.back()->SetName(iName);
    return FItems.back().get();
}

// Copies names already resolved, without searching the folders again, and ties the new items to
// this list's owner. Links are not copied, so UpdateGraphics is needed before drawing. A list
// assigned to itself would end up empty; TManagedResource::Assign returns before that can happen.
void TResourceItemList::Assign(const TResourceItemList& Value)
{
    FItems.clear();
    for (const auto& Source : Value.FItems) {
        auto Copy = std::make_unique<TResourceItem>(fOwner);
        Copy->fResSource = Source->fResSource;
        Copy->fResName = Source->fResName;
        Copy->fName = Source->fName;
        FItems.push_back(std::move(Copy));
    }
}

// ---------------------------------------------------------------------------

namespace {

constexpr const char* ResManagedTypeNames[] = {"rtBitmap", "rtCursor", "rtIcon", "rtToolBar"};
constexpr TTypeInfo TypeInfoResManagedType = MakeEnumType("TResManagedType", ResManagedTypeNames);
constexpr TTypeInfo TypeInfoColor = MakeOrdinalType(tkInteger, "TColor", INT32_MIN, INT32_MAX);

using R = TManagedResource;
// ResourceName last: reading it reloads, with every other value in place.
constexpr TPropInfo ResourceProps[] = {
    Property<&R::ResType, &R::SetResType>("ResType", TypeInfoResManagedType).WithDefault(rtBitmap),
    Property<&R::MaskColor, &R::SetMaskColor>("MaskColor", TypeInfoColor).WithDefault(0xFF00FF),
    Property<&R::CanbeCached, &R::SetCanbeCached>("CanbeCached", TypeInfoBoolean).WithDefault(1),
    Property<&R::Preload, &R::SetPreload>("Preload", TypeInfoBoolean).WithDefault(0),
    Property<&R::NumGlyphs, &R::SetNumGlyphs>("NumGlyphs", TypeInfoInteger).WithDefault(1),
    Property<&R::RelativePath, &R::SetRelativePath>("RelativePath", TypeInfoString),
    Property<&R::Extension, &R::SetExtension>("Extension", TypeInfoString),
    Property<&R::Name, &R::SetName>("Name", TypeInfoString),
    Property<&R::ResourceName, &R::SetResourceName>("ResourceName", TypeInfoString),
};

} // namespace

constinit const TClassInfo TManagedResource::ClassInfo =
    MakeClassInfo<TManagedResource>("TManagedResource", &TPersistent::ClassInfo, ResourceProps);

TManagedResource::TManagedResource(TComponent* aOwner)
    : fOwner(aOwner), fItems(std::make_unique<TResourceItemList>(this))
{
    // fRegistered records whether a manager was there, so that the destructor unregisters only
    // what was registered and only while a manager still exists.
    if (GlbResourceManager) {
        GlbResourceManager->RegisterResource(this);
        fRegistered = true;
    }
}

TManagedResource::~TManagedResource()
{
    if (fRegistered && GlbResourceManager)
        GlbResourceManager->UnRegisterResource(this);
}

// Writes the fields directly instead of through the setters, so no list is saved, nothing is
// reloaded and DoChange is not called; the caller has to act on the new values. A source of
// another class is ignored.
void TManagedResource::Assign(const TPersistent* Source)
{
    const auto* Other = dynamic_cast<const TManagedResource*>(Source);
    if (!Other || Other == this)
        return;
    fMaskColor = Other->fMaskColor;
    fResourceName = Other->fResourceName;
    fResType = Other->fResType;
    fExtension = Other->fExtension;
    fRelativePath = Other->fRelativePath;
    fCanBeCached = Other->fCanBeCached;
    fNumGlyphs = Other->fNumGlyphs;
    fItems->Assign(*Other->fItems);
}

void TManagedResource::DoChange()
{
    if (fOnChange)
        fOnChange(this);
}

// Rebuilds the items and then announces the change. A list file called after fName takes
// precedence over fResourceName, even if it names nothing. Otherwise "a+b,c" gives two items, the
// first with two layers, and an empty resource name still gives one item with an empty name.
void TManagedResource::Reload()
{
    fItems->Clear();
    const std::string ListFile =
        !fName.empty() && GlbResourceManager ? GlbResourceManager->FindFile(fName + ".txt") : std::string();
    if (!ListFile.empty()) {
        std::string Bytes;
        ReadFileContent(ListFile, Bytes);  // an unreadable list names nothing
        std::istringstream Lines(DecodeNameList(Bytes));
        for (std::string Line; std::getline(Lines, Line);) {
            const std::string Name = Trim(Line);
            if (Name.empty())
                continue;
            // Skips the '#' lines that SaveNameList writes at the head of a list.
            const auto C = static_cast<unsigned char>(Name[0]);
            if (std::isalnum(C) || C == '_')
                fItems->Add(Name);
        }
    } else {
        for (const std::string& Part : Split(fResourceName, ','))
            fItems->Add(Part);
    }
    // Comes last, because the handler is meant to find the new items in place.
    DoChange();
}

// Writes one name per line in the 8-bit code page, a form that DecodeNameList and Reload read
// back. Nothing is written unless both the name, which gives the file name, and the resource names
// are set.
void TManagedResource::SaveNameList(std::string_view Folder)
{
    if (fName.empty() || fResourceName.empty())
        return;
    std::string Text = "#\r\n" + Format("# Imagelist %s", {fName}) + "\r\n" +
                       Format("# Extension %s", {fExtension}) + "\r\n" + Format("# NumGlyphs %d", {fNumGlyphs}) +
                       "\r\n#\r\n";
    for (const std::string& Part : Split(fResourceName, ','))
        Text += Part + "\r\n";
    const std::string Bytes = Utf8ToAnsi(Text);
    std::ofstream Out(WithSlash(Folder) + fName + ".txt", std::ios::binary | std::ios::trunc);
    Out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
}

// Does not reload: a list file that matches the new name is looked up only at the next Reload,
// such as the one SetResourceName starts.
void TManagedResource::SetName(std::string_view Value)
{
    if (fName == Value)
        return;
    fName = Value;
    if (GlbResourceManager && !GlbResourceManager->SaveDirectory().empty())
        SaveNameList(GlbResourceManager->SaveDirectory());
}

// Setting the value it already has neither saves nor reloads. The list is saved before the reload,
// so it is written even if the reload then throws.
void TManagedResource::SetResourceName(std::string_view Value)
{
    if (fResourceName == Value)
        return;
    fResourceName = Value;
    if (GlbResourceManager && !GlbResourceManager->SaveDirectory().empty())
        SaveNameList(GlbResourceManager->SaveDirectory());
    Reload();
}

// ---------------------------------------------------------------------------

std::string CaptionAccelChar(std::string_view Caption)
{
    // The last marked character wins and "&&" stands for a plain ampersand: "Sa&ve && &Quit" first
    // yields "v", passes over the pair and ends with "Q", while "R&&D" yields nothing. An '&' at
    // the very end marks nothing. Stepping by code points keeps a character of several bytes
    // whole.
    std::string Result;
    std::size_t Pos = 0;
    while (Pos < Caption.size()) {
        const std::size_t Start = Pos;
        NextCodePoint(Caption, Pos);
        if (Caption[Start] != '&' || Pos >= Caption.size())
            continue;
        const std::size_t Next = Pos;
        NextCodePoint(Caption, Pos);
        if (Caption[Next] != '&')
            Result.assign(Caption.substr(Next, Pos - Next));
    }
    return Result;
}

// A caption without an accelerator matches no key, not even an empty one; case is ignored.
bool IsCaptionAccel(std::string_view Key, std::string_view Caption)
{
    const std::string Accel = CaptionAccelChar(Caption);
    return !Accel.empty() && SameText(Key, Accel);
}

namespace {

void InitializeRscMngr()
{
    GlbResourceManager = new TResourceManager;
}

// The global is set to null before the destructor runs, so resources and links destroyed or used
// from then on find no manager instead of one half torn down.
void FinalizeRscMngr()
{
    delete std::exchange(GlbResourceManager, nullptr);
}

} // namespace

const TUnit UnitRscMngr = {"rscmngr", &InitializeRscMngr, &FinalizeRscMngr};

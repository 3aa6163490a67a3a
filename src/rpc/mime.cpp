/*
 * Maps file extensions to MIME types through two parallel vectors, filled from a mime.types style
 * text file and searched in order. The unit's initialization creates the global table and loads
 * it, so lookups through the pointer are valid only between that and finalization.
 */
#include "mime.h"

#include "strlists.h"
#include "units.h"
#include "ustring.h"

#include <fstream>
#include <unordered_set>
#include <utility>

TMyMimeTable* GlbMimeTable = nullptr;

void TMyMimeTable::AddMimeType(std::string_view Ext, std::string_view MimeType)
{
    std::string Key = LowerCase(Ext);
    if (Key.empty())
        return;
    if (Key[0] != '.')
        Key.insert(Key.begin(), '.');
    // Both vectors must grow together, since a lookup uses the index found in one to read the
    // other.
    FExtensions.push_back(std::move(Key));
    FMimeTypes.emplace_back(MimeType);
}

std::string TMyMimeTable::GetFileMIMEType(std::string_view FileName) const
{
    const auto Dot = FileName.rfind('.');
    if (Dot == std::string_view::npos)
        return {};
    // Only the last suffix counts: "a.tar.GZ" looks up ".gz".
    const std::string Ext = LowerCase(FileName.substr(Dot));
    // For a duplicate extension, the entry added first wins.
    for (std::size_t I = 0; I < FExtensions.size(); ++I)
        if (FExtensions[I] == Ext)
            return FMimeTypes[I];
    return {};
}

void TMyMimeTable::LoadFromMimeTypesFile(std::string_view FileName)
{
    // If the file cannot be opened, the loop ends at once and the table stays unchanged.
    std::ifstream In{std::string(FileName)};
    std::string Line;
    while (std::getline(In, Line)) {
        if (const auto Hash = Line.find('#'); Hash != std::string::npos)
            Line.resize(Hash);
        // These views point into Line, so they must not outlive this pass.
        std::vector<std::string_view> Words;
        std::string_view Rest = Line;
        while (!Rest.empty()) {
            const auto Start = Rest.find_first_not_of(" \t\r");
            if (Start == std::string_view::npos)
                break;
            Rest.remove_prefix(Start);
            const auto End = Rest.find_first_of(" \t\r");
            Words.push_back(Rest.substr(0, End));
            Rest.remove_prefix(End == std::string_view::npos ? Rest.size() : End);
        }
        // "text/html html htm" adds two entries; a type without extensions adds none.
        for (std::size_t I = 1; I < Words.size(); ++I)
            AddMimeType(Words[I], Words[0]);
    }
}

void TMyMimeTable::SaveMimeTypesToStrings(TStrings& AStrings) const
{
    AStrings.Clear();
    // Types are told apart as a string list tells its lines apart, without
    // regard to ASCII case: the first spelling met is listed.
    std::unordered_set<std::string> Seen(FMimeTypes.size());
    for (const std::string& Type : FMimeTypes)
        if (Seen.insert(LowerCase(Type)).second)
            AStrings.Add(Type);
}

namespace {

void InitializeMime()
{
    GlbMimeTable = new TMyMimeTable;
    GlbMimeTable->LoadFromMimeTypesFile("/etc/mime.types");
}

void FinalizeMime() { delete std::exchange(GlbMimeTable, nullptr); }

} // namespace

const TUnit UnitMime = {"mime", &InitializeMime, &FinalizeMime};

/*
 * Checks that settings written through GlbXmlConfig survive reloads, cut files, failed saves and
 * other TXmlConfig objects working on the same file. The usual path is to change keys in memory,
 * call Save, then Scope.Reload, so that the reads after it show what reached the disk. A second
 * program is played by one more TXmlConfig in the same process; the moment it is made, before or
 * after another's Save, decides what it takes as the common starting point of the merge. Lists are
 * compared through CommaText, so order counts as well as content. The last test turns to the
 * making of the settings folder and its error text, partly in a forked child.
 */
#include "configxml.h"

#include "apptest.h"

#include "xmldocstore.h"
#include "xmldocument.h"

#include "fileutil.h"
#include "strlists.h"
#include "sysutils.h"
#include "ustring.h"

#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <grp.h>
#include <memory>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Replaces the whole content of Name with Text. Binary mode keeps line ends and non-ASCII bytes as
// given, which the tests that compare files byte for byte need.
void WriteFile(const std::string& Name, std::string_view Text)
{
    // An output stream creates the file but not its folders, and a new settings scope may not have
    // them yet. Folders that exist already are no error.
    std::filesystem::create_directories(std::filesystem::path(Name).parent_path());
    std::ofstream(Name, std::ios::binary) << Text;
}

// Returns the raw bytes of the file. A file that cannot be opened gives an empty string, not an
// error, so a test that relies on the content first checks that it is not empty.
std::string ReadFile(const std::string& Name)
{
    std::ifstream In(Name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
}

TEST(XmlConfig, MissingFileGivesRootAndOnlySaveWritesIt)
{
    TSettingsScope Scope;
    EXPECT_EQ(GlbXmlConfig->LoadString("login\\lasturl"), "");
    // A read must not create the file as a side effect; the root element checked next exists in
    // memory alone.
    EXPECT_FALSE(FileExists(Scope.SettingsFile()));
    ASSERT_EQ(GlbXmlConfig->Document().Count(), 1);
    EXPECT_EQ(GlbXmlConfig->Document().Items(0)->ItemName(), "root");
    // The active key is kept in its absolute form, with the leading separator that the caller left
    // out.
    EXPECT_EQ(GlbXmlConfig->ActiveKey(), "\\login\\lasturl");

    GlbXmlConfig->SaveString("login\\lasturl", "http://srv/app");
    GlbXmlConfig->Save();
    Scope.Reload();
    EXPECT_EQ(GlbXmlConfig->LoadString("login\\lasturl"), "http://srv/app");
    struct stat Folder{};
    // The mask drops the file type bits that st_mode also carries, leaving the permissions: the
    // folder made by Save is open to its owner alone.
    ASSERT_EQ(stat((Scope.Root() + "/temp/Tarvel").c_str(), &Folder), 0);
    EXPECT_EQ(Folder.st_mode & 0777, 0700u);
}

TEST(XmlConfig, KeyWalkEdgeCases)
{
    TSettingsScope Scope;
    // The top element is deliberately not "root", and profiler is present but empty, for the
    // section checks further down.
    WriteFile(Scope.SettingsFile(),
              "<settings><login><urls>a</urls><lasturl>b</lasturl></login><profiler/></settings>");
    Scope.Reload();
    const struct { std::string_view Key, Value; } Cases[] = {
        {"login\\urls", "a"},          // another top element serves as the root
        {"LOGIN\\URLS", "a"},          // ASCII case
        {"login\\login\\urls", "a"},   // a part naming the element reached stays on it
        {"login\\\\urls", "a"},        // a doubled separator
        {"\\login\\lasturl", "b"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Key);
        EXPECT_EQ(GlbXmlConfig->LoadString(C.Key), C.Value);
    }
    TStringList Sections;
    GlbXmlConfig->ReadSections("profiler", Sections);
    EXPECT_EQ(Sections.Count(), 0);
    GlbXmlConfig->SaveString("profiler\\sel1\\units", "u");
    GlbXmlConfig->SaveString("profiler\\sel2\\units", "v");
    // Added before the second read to show that ReadSections appends to the list it is given:
    // "kept" stays in front of sel1 and sel2.
    Sections.Add("kept");
    GlbXmlConfig->ReadSections("profiler", Sections);
    EXPECT_EQ(Sections.CommaText(), "kept,sel1,sel2");
}

TEST(XmlConfig, StringListsKeepTheirLines)
{
    TSettingsScope Scope;
    TStringList Urls;
    Urls.Add("http://a/app");
    Urls.Add("http://b/app");
    GlbXmlConfig->SaveStrings("login\\urls", Urls);
    GlbXmlConfig->Save();
    Scope.Reload();
    TStringList Read;
    GlbXmlConfig->LoadStrings("login\\urls", Read);
    EXPECT_EQ(Read.CommaText(), "http://a/app,http://b/app");
}

TEST(XmlConfig, DamagedFileIsIgnoredAtStart)
{
    TSettingsScope Scope;
    // The text stops inside the closing tag of login. Only the absence of an exception is checked
    // here; the message and the protection of the file are the next test's matter.
    WriteFile(Scope.SettingsFile(), "<root><login><urls>x</urls></lo");
    EXPECT_NO_THROW(Scope.Reload());
    EXPECT_NO_THROW(GlbXmlConfig->LoadString("login\\lasturl"));
}

// A settings file cut short (by a crash or a full disk) at any point is never
// taken as whole nor written over: the program keeps it byte for byte and
// says why. The whole file, and one that lost only its last line end, are
// the controls.
TEST(XmlConfig, ACutSettingsFileIsKeptAndNeverWrittenOver)
{
    TSettingsScope Scope;
    GlbXmlConfig->SaveString("login\\lasturl", "http://srv/app");
    TStringList Urls;
    Urls.Add("http://a/app");
    Urls.Add("http://b/app");
    GlbXmlConfig->SaveStrings("login\\urls", Urls);
    GlbXmlConfig->SaveString("profiler\\p1\\units", "u1,u2");
    GlbXmlConfig->Save();
    const std::string Whole = ReadFile(Scope.SettingsFile());
    // Makes sure the file is long enough for the loop to go through both its fine and its coarse
    // steps.
    ASSERT_GT(Whole.size(), 100u);

    // Each of the first 60 lengths is tried, then one in nine: 0, 1, 2 up to 60, then 69, 78 and
    // so on. The start of the file is thus cut at each byte without reloading for each byte of the
    // rest.
    for (std::size_t Cut = 0; Cut <= Whole.size(); Cut += Cut < 60 ? 1 : 9) {
        const std::string Part = Whole.substr(0, Cut);
        SCOPED_TRACE(Part);
        WriteFile(Scope.SettingsFile(), Part);
        Scope.Reload();
        // Trimming both sides lets a part that lost only its final line end count as complete. A
        // part that is empty or blank holds nothing worth keeping, so it is not reported as damage
        // either.
        const bool Complete = TrimView(Part) == TrimView(Whole);
        if (Complete || TrimView(Part).empty()) {
            EXPECT_EQ(GlbXmlConfig->Damage(), "");
            continue;
        }
        EXPECT_NE(GlbXmlConfig->Damage(), "");
        // Changes a key first, so that Save has something to write and its refusal cannot be
        // mistaken for having nothing to do.
        GlbXmlConfig->SaveString("login\\user", "someone");
        try {
            GlbXmlConfig->Save();
            ADD_FAILURE() << "saved over a cut file";
        } catch (const Exception& E) {
            // The exception carries the same text as Damage(), so the user reads one explanation
            // whether it is shown at start or at save.
            EXPECT_EQ(E.Message(), GlbXmlConfig->Damage());
        }
        EXPECT_EQ(ReadFile(Scope.SettingsFile()), Part);
    }

    // Cut just before the closing tag, so login is the element still open and the message has to
    // name it.
    WriteFile(Scope.SettingsFile(), Whole.substr(0, Whole.find("</login>")));
    Scope.Reload();
    EXPECT_EQ(GlbXmlConfig->Damage(), "Le fichier de paramètres « " + Scope.SettingsFile() +
                                          " » est endommagé ou incomplet (il se termine à l'intérieur de <login>) : il "
                                          "est gardé tel quel, et les paramètres ne sont pas enregistrés tant qu'il "
                                          "n'est pas réparé ou supprimé.");
    EXPECT_EQ(GlbXmlConfig->LoadString("login\\lasturl"), "http://srv/app");  // what it holds still reads

    // Mended by hand (or by another program): saved as before.
    WriteFile(Scope.SettingsFile(), Whole);
    // There is no Reload after the mending: the object that reported the damage must look at the
    // file again during Save, find it whole and clear its Damage text.
    GlbXmlConfig->SaveString("login\\user", "someone");
    GlbXmlConfig->Save();
    EXPECT_EQ(GlbXmlConfig->Damage(), "");
    Scope.Reload();
    EXPECT_EQ(GlbXmlConfig->LoadString("login\\user"), "someone");
    EXPECT_EQ(GlbXmlConfig->LoadString("profiler\\p1\\units"), "u1,u2");
}

TEST(XmlConfig, FailedSaveRaisesAndKeepsThePreviousFile)
{
    TSettingsScope Scope;
    GlbXmlConfig->SaveString("login\\lasturl", "http://first/app");
    GlbXmlConfig->Save();
    const std::string Before = ReadFile(Scope.SettingsFile());
    ASSERT_FALSE(Before.empty());

    // A folder where the lock file goes: the save fails even for root.
    std::filesystem::remove(Scope.SettingsFile() + ".lock");
    // The first Save may have left a plain lock file under this name, and a folder cannot be made
    // over it, hence the removal just before. Removing a name that does not exist is no error.
    std::filesystem::create_directories(Scope.SettingsFile() + ".lock");
    GlbXmlConfig->SaveString("login\\lasturl", "http://second/app");
    EXPECT_THROW(GlbXmlConfig->Save(), Exception);
    // The save has to fail before it touches the settings file: the first address is still there,
    // byte for byte.
    EXPECT_EQ(ReadFile(Scope.SettingsFile()), Before);
}

TEST(XmlConfig, TwoProgramsKeepEachOthersKeys)
{
    TSettingsScope Scope;
    // Bound to the object of this moment. After Scope.Reload the test goes through GlbXmlConfig
    // again and leaves this reference alone.
    TXmlConfig& First = *GlbXmlConfig;
    First.SaveString("login\\lasturl", "http://first/app");
    First.SaveString("profiler\\gone\\units", "old");
    First.Save();
    // The second program reads the file before the first saves again.
    auto Second = std::make_unique<TXmlConfig>();
    // Proves that Second holds the key in memory before First removes it; without that, the check
    // that the removal stays would show nothing.
    EXPECT_EQ(Second->LoadString("profiler\\gone\\units"), "old");

    First.DeleteKey("profiler\\gone");
    First.SaveString("profiler\\a\\units", "1");
    First.Save();
    Second->SaveString("profiler\\b\\units", "2");
    // At this point the file has profile a and no longer gone, while Second still holds gone and
    // has added b. The save must write a and b: a key that Second merely read, and did not set,
    // must not come back.
    Second->Save();

    // The first program's next save keeps the second one's profile, and it
    // sees it afterwards.
    First.SaveString("login\\lasturl", "http://again/app");
    First.Save();
    TStringList Sections;
    // No reload comes before this read: First sees b because its own Save took the other program's
    // keys into memory.
    First.ReadSections("profiler", Sections);
    EXPECT_EQ(Sections.CommaText(), "a,b");

    Scope.Reload();
    Sections.Clear();
    GlbXmlConfig->ReadSections("profiler", Sections);
    EXPECT_EQ(Sections.CommaText(), "a,b") << "the removal stays, though the second program still held the key";
    EXPECT_EQ(GlbXmlConfig->LoadString("profiler\\a\\units"), "1");
    EXPECT_EQ(GlbXmlConfig->LoadString("profiler\\b\\units"), "2");
    EXPECT_EQ(GlbXmlConfig->LoadString("login\\lasturl"), "http://again/app");

    // A key removed, then set again, holds only what was set since.
    Second->DeleteKey("profiler\\a");
    // The file has units = 1 under a. Deleting a and then setting classes must leave classes alone
    // there; a merge that only added keys would bring units back.
    Second->SaveString("profiler\\a\\classes", "c");
    Second->Save();
    Scope.Reload();
    EXPECT_EQ(GlbXmlConfig->LoadString("profiler\\a\\units"), "");
    EXPECT_EQ(GlbXmlConfig->LoadString("profiler\\a\\classes"), "c");
}

// Builds a list for use inside one statement. Callers pass *Lines(...), and the list lives until
// the end of that statement.
std::unique_ptr<TStringList> Lines(std::initializer_list<const char*> Values)
{
    auto List = std::make_unique<TStringList>();
    for (const char* V : Values)
        List->Add(V);
    return List;
}

// Serves the vector fields of a case table. A braced list written in the call goes to the
// initializer_list overload, which is the closer match.
std::unique_ptr<TStringList> Lines(const std::vector<const char*>& Values)
{
    auto List = std::make_unique<TStringList>();
    for (const char* V : Values)
        List->Add(V);
    return List;
}

TEST(XmlConfig, TwoProgramsAddingToAListKeepBothEntries)
{
    TSettingsScope Scope;
    GlbXmlConfig->SaveStrings("login\\urls", *Lines({"http://old/a", "http://gone/b", "http://kept/c"}));
    GlbXmlConfig->Save();
    TXmlConfig& First = *GlbXmlConfig;
    // Made after the first save and before the next one, so its starting list is old/a, gone/b,
    // kept/c and it knows nothing of first/x.
    auto Second = std::make_unique<TXmlConfig>();

    // Each program adds an address at the front (and the second drops one);
    // the second saves last.
    First.SaveStrings("login\\urls", *Lines({"http://first/x", "http://old/a", "http://gone/b", "http://kept/c"}), 49);
    First.Save();
    Second->SaveStrings("login\\urls", *Lines({"http://second/y", "http://old/a", "http://kept/c"}), 49);
    Second->Save();
    Scope.Reload();
    TStringList Read;
    GlbXmlConfig->LoadStrings("login\\urls", Read);
    // Second's own order leads, with y in front. The entry x, which it never saw, comes in after y
    // instead of being taken for removed, and gone/b, which it dropped, stays out although the
    // file still had it.
    EXPECT_EQ(Read.CommaText(), "http://second/y,http://first/x,http://old/a,http://kept/c");

    // The bound holds the newest; an address known in another letter case is not doubled.
    auto Third = std::make_unique<TXmlConfig>();
    GlbXmlConfig->SaveStrings("login\\urls", *Lines({"http://fourth/z", "http://second/y", "http://first/x"}), 3);
    GlbXmlConfig->Save();
    TStringList Own;
    Third->LoadStrings("login\\urls", Own);
    Own.Insert(0, "HTTP://FOURTH/z");
    Own.Insert(0, "http://third/w");
    // Own starts with third/w and FOURTH/z, followed by the entries read before; the file has
    // fourth/z, second/y and first/x. The two spellings of fourth count as one entry, written as
    // this program has it, and the bound of 3 then leaves first/x out.
    Third->SaveStrings("login\\urls", Own, 3);
    Third->Save();
    Scope.Reload();
    Read.Clear();
    GlbXmlConfig->LoadStrings("login\\urls", Read);
    EXPECT_EQ(Read.CommaText(), "http://third/w,HTTP://FOURTH/z,http://second/y");

    // A list read, then a save in between (the login dialog's address
    // check) brings in another program's list: the entry added to the list
    // as read still meets the other's, neither taken for removed.
    TStringList Held;
    GlbXmlConfig->LoadStrings("login\\urls", Held);
    auto Other = std::make_unique<TXmlConfig>();
    Other->SaveStrings("login\\urls", *Lines({"http://other/v"}), 49);
    Other->Save();
    // Nothing was changed in this object since the reload. The save is there for its other effect,
    // bringing the list with other/v into memory while Held keeps the older one.
    GlbXmlConfig->Save();
    Held.Insert(0, "http://mine/u");
    GlbXmlConfig->SaveStrings("login\\urls", Held, 49);
    GlbXmlConfig->Save();
    Scope.Reload();
    Read.Clear();
    GlbXmlConfig->LoadStrings("login\\urls", Read);
    // Held gives mine/u and the three entries it had read; other/v, which Held never contained,
    // takes its place right after the new entry.
    EXPECT_EQ(Read.CommaText(), "http://mine/u,http://other/v,http://third/w,HTTP://FOURTH/z,http://second/y");
}

TEST(XmlConfig, TheEntryUsedLastHeadsTheMergedListWhenItHeadsThisProgramsOwn)
{
    const struct {
        const char* Name;
        // Base is the list both objects start from, Theirs is saved first by Other, and Ours is
        // saved last by Mine.
        std::vector<const char*> Base, Theirs, Ours;
        // Passed as the last argument of SaveStrings. It puts the entry first in the result only
        // if Ours starts with it: in the fourth row y is named but Ours starts with x, so b stays
        // in front.
        const char* Latest;
        const char* Merged;
    } Cases[] = {
        {"a new entry", {"x"}, {"b", "x"}, {"a", "x"}, "a", "a,b,x"},
        {"the entry already first", {"a", "x"}, {"b", "a", "x"}, {"a", "x"}, "a", "a,b,x"},
        {"in another letter case", {"a", "x"}, {"b", "a", "x"}, {"a", "x"}, "A", "a,b,x"},
        {"an entry from the middle keeps its place", {"x", "y"}, {"b", "x", "y"}, {"x", "y"}, "y", "b,x,y"},
        {"none named", {"a", "x"}, {"b", "a", "x"}, {"a", "x"}, "", "b,a,x"},
        {"one that the other removed", {"a", "x"}, {"b", "x"}, {"a", "x"}, "a", "a,b,x"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        // A new scope for each row, so that no row starts from the file of the row before.
        TSettingsScope Scope;
        GlbXmlConfig->SaveStrings("k", *Lines(C.Base));
        GlbXmlConfig->Save();
        // Mine is made and reads the list before Other saves. Made later, it would start from
        // Theirs and there would be nothing to merge.
        auto Mine = std::make_unique<TXmlConfig>();
        TStringList Read;
        Mine->LoadStrings("k", Read);
        auto Other = std::make_unique<TXmlConfig>();
        Other->SaveStrings("k", *Lines(C.Theirs));
        Other->Save();
        // The bound of 49 is far above the row lengths, so no entry goes missing because of it.
        // The letter case of Latest does not matter: "A" finds "a", and the list keeps the
        // spelling "a".
        Mine->SaveStrings("k", *Lines(C.Ours), 49, C.Latest);
        Mine->Save();
        Scope.Reload();
        TStringList Merged;
        GlbXmlConfig->LoadStrings("k", Merged);
        EXPECT_EQ(Merged.CommaText(), C.Merged);
    }
}

TEST(XmlConfig, AVanishedOrUnreadableFileAtSaveKeepsEveryKey)
{
    TSettingsScope Scope;
    GlbXmlConfig->SaveString("login\\lasturl", "http://kept/app");
    GlbXmlConfig->SaveString("profiler\\a\\units", "1");
    GlbXmlConfig->Save();
    // The rows run in this order on one file: the save that ends the first row recreates the file
    // which the second row then replaces by a folder.
    const struct { const char* Name; std::function<void()> Spoil; } Cases[] = {
        {"vanished", [&] { std::filesystem::remove(Scope.SettingsFile()); }},
        {"a folder in its place", [&] {
             std::filesystem::remove(Scope.SettingsFile());
             std::filesystem::create_directories(Scope.SettingsFile());
         }},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        C.Spoil();
        // The row's name is the value, so the read at the end cannot be satisfied by what the
        // previous row saved.
        GlbXmlConfig->SaveString("login\\user", C.Name);
        if (std::filesystem::is_directory(Scope.SettingsFile())) {
            EXPECT_THROW(GlbXmlConfig->Save(), Exception);  // nothing can replace a folder
            // This removes a folder only if it is empty, so the failed save must have left nothing
            // inside. The second Save must then still write the change that the first one could
            // not.
            std::filesystem::remove(Scope.SettingsFile());
            GlbXmlConfig->Save();
        } else {
            GlbXmlConfig->Save();
        }
        // A missing file must not be merged as if another program had deleted all the keys. Memory
        // is checked first, then the file after a reload.
        EXPECT_EQ(GlbXmlConfig->LoadString("login\\lasturl"), "http://kept/app");  // in memory
        Scope.Reload();
        EXPECT_EQ(GlbXmlConfig->LoadString("login\\lasturl"), "http://kept/app");
        EXPECT_EQ(GlbXmlConfig->LoadString("profiler\\a\\units"), "1");
        EXPECT_EQ(GlbXmlConfig->LoadString("login\\user"), C.Name);
    }
}

TEST(XmlConfig, ASettingsFileReachedThroughALinkStaysALink)
{
    TSettingsScope Scope;
    const std::string Target = Scope.Root() + "/elsewhere/monitor.xml";
    WriteFile(Target, "<root><login><lasturl>http://old/app</lasturl></login></root>");
    std::filesystem::create_directories(std::filesystem::path(Scope.SettingsFile()).parent_path());
    // A relative link is resolved from the folder that holds it: two levels above temp/Tarvel is
    // Scope.Root(), where elsewhere lies.
    std::filesystem::create_symlink("../../elsewhere/monitor.xml", Scope.SettingsFile());
    Scope.Reload();
    EXPECT_EQ(GlbXmlConfig->LoadString("login\\lasturl"), "http://old/app");
    GlbXmlConfig->SaveString("login\\lasturl", "http://new/app");
    GlbXmlConfig->Save();
    // Moving a new file onto the link's name would turn the link into a plain file and leave the
    // target old. The two checks together rule that out.
    EXPECT_TRUE(std::filesystem::is_symlink(Scope.SettingsFile()));
    EXPECT_NE(ReadFile(Target).find("http://new/app"), std::string::npos);
    Scope.Reload();
    EXPECT_EQ(GlbXmlConfig->LoadString("login\\lasturl"), "http://new/app");
}

// Whether Text is well-formed XML to a parser other than the program's.
bool WellFormed(const std::string& Text)
{
    QXmlStreamReader Reader(QByteArray(Text.data(), static_cast<qsizetype>(Text.size())));
    // atEnd also becomes true once the reader meets an error, so the loop ends on broken text too
    // and hasError tells the two endings apart.
    while (!Reader.atEnd())
        Reader.readNext();
    return !Reader.hasError();
}

TEST(XmlConfig, NamesAndValuesOfAnyScriptReadBackAsSaved)
{
    // The literals are split after \xE9 because a hex escape takes in all the hex digits that
    // follow, and the "c" of "cision" is one.
    const std::string Latin1File = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n"
                                   "<root><profiler><d\xE9" "cision><units>caf\xE9</units></d\xE9" "cision></profiler></root>";
    const struct {
        const char* Name;
        std::string Before;      // the file at start; none when empty
        std::string Profile;     // saved, then read back
        const char* Encoding;    // declared by the file written
    } Cases[] = {
        {"a file the program makes", "", "\xE4\xB8\xAD\xE6\x96\x87", "utf-8"},
        // Names are stored in characters that every encoding holds.
        {"a Latin-1 file with a name an earlier version wrote raw", Latin1File, "\xE4\xB8\xAD\xE6\x96\x87",
         "ISO-8859-1"},
        {"a name that reads like an escape", Latin1File, "a_x41_", "ISO-8859-1"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TSettingsScope Scope;
        if (!C.Before.empty()) {
            WriteFile(Scope.SettingsFile(), C.Before);
            Scope.Reload();
        }
        const std::string Key = "profiler\\" + C.Profile;
        // The value has characters that ISO-8859-1 lacks, so in the Latin-1 rows the file must
        // carry them in some other form than raw bytes.
        GlbXmlConfig->SaveString(Key + "\\units", "\xE2\x82\xAC \xE4\xB8\xAD");
        GlbXmlConfig->Save();

        const std::string Written = ReadFile(Scope.SettingsFile());
        // An existing file keeps the encoding it declared; a file made by the program declares
        // utf-8.
        EXPECT_TRUE(Written.starts_with(std::string("<?xml version=\"1.0\" encoding=\"") + C.Encoding + "\"?>"))
            << Written;
        EXPECT_TRUE(WellFormed(Written)) << Written;
        Scope.Reload();
        TStringList Sections;
        GlbXmlConfig->ReadSections("profiler", Sections);
        // The name stored as the single Latin-1 byte E9 comes back in UTF-8 as C3 A9: strings in
        // memory are UTF-8 whatever the file's encoding is.
        const std::string Kept = C.Before.empty() ? "" : "d\xC3\xA9" "cision,";
        EXPECT_EQ(Sections.CommaText(), Kept + C.Profile);
        EXPECT_EQ(GlbXmlConfig->LoadString(Key + "\\units"), "\xE2\x82\xAC \xE4\xB8\xAD");
        if (!C.Before.empty()) {
            EXPECT_EQ(GlbXmlConfig->LoadString("profiler\\d\xC3\xA9" "cision\\units"), "caf\xC3\xA9");
        }
    }
}

// The message of the folder's making as a user that permissions refuse: run
// in a child process, which drops to an unprivileged user when the test
// runs as root (whom permissions never refuse).
std::string FolderErrorAsUser(const std::string& Home)
{
    int Pipe[2];
    if (::pipe(Pipe) != 0)
        return "no pipe";
    const pid_t Child = ::fork();
    // The child has its own copy of the environment and user id, so what it changes does not reach
    // later tests. It leaves through _exit, without returning into the test runner or running exit
    // handlers.
    if (Child == 0) {
        ::close(Pipe[0]);
        std::string Message = "no error";
        // The order matters: groups and group id go first, since setuid takes away the right to
        // change them. The chain stops at the first call that fails.
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            Message = "cannot drop root";
        else {
            ::setenv("HOME", Home.c_str(), 1);
            ::unsetenv("MONITEUR_TEMP_DIR");
            ::unsetenv("XDG_CACHE_HOME");
            try {
                GetMonitorSettingsFolder();
            } catch (const std::exception& E) {
                Message = E.what();
            }
        }
        [[maybe_unused]] const ssize_t N = ::write(Pipe[1], Message.data(), Message.size());
        ::_exit(0);
    }
    ::close(Pipe[1]);
    std::string Message;
    char Buffer[512];
    // read gives 0 only when no write end is open any more, which is why the parent closes its own
    // before this loop; otherwise it would wait for ever.
    for (ssize_t N; (N = ::read(Pipe[0], Buffer, sizeof Buffer)) > 0;)
        Message.append(Buffer, static_cast<std::size_t>(N));
    ::close(Pipe[0]);
    int Status = 0;
    ::waitpid(Child, &Status, 0);
    return Message;
}

TEST(XmlConfig, AFolderThatCannotBeMadeNamesTheReasonOfTheStepThatFailed)
{
    TTempFolder Temp;
    // Another user crosses the test's folder to the home it cannot write in.
    ASSERT_EQ(::chmod(Temp.Path().c_str(), 0755), 0);
    const std::string Home = Temp.Path() + "/home";
    std::filesystem::create_directories(Home);
    // The home can be listed and crossed but not written in, so making .cache there is refused to
    // an ordinary user.
    ASSERT_EQ(::chmod(Home.c_str(), 0555), 0);
    const std::string Message = FolderErrorAsUser(Home);
    // The step refused is the home's ".cache", or a folder above the test's
    // own when the system's temporary folder is closed to others.
    EXPECT_TRUE(Message.starts_with("Impossible de créer le dossier " + Home + "/.cache/moniteur/temp/Tarvel/ : /"))
        << Message;
    EXPECT_TRUE(Message.ends_with(": Permission denied")) << Message;

    // A file where a parent goes, in this process.
    const std::string Plain = Temp.Write("plain", "x");
    ::setenv("MONITEUR_TEMP_DIR", (Plain + "/temp").c_str(), 1);
    try {
        // Plain is a file, so no folder can be made beneath it. The message has to give the folder
        // wanted, then the step that failed, Plain + "/temp", with the system's reason.
        GetMonitorSettingsFolder();
        ADD_FAILURE() << "no error";
    } catch (const EFCreateError& E) {
        EXPECT_EQ(E.Message(),
                  "Impossible de créer le dossier " + Plain + "/temp/Tarvel/ : " + Plain + "/temp: Not a directory");
    }
    ::unsetenv("MONITEUR_TEMP_DIR");
}

} // namespace

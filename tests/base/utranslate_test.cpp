/*
 * Drives the translation units end to end, from a dictionary file and a registry value to the text
 * that TranslateString gives back. A test puts its dictionary and registry values in a temporary
 * folder first and calls Start afterwards; from then until StopUnits the global
 * GlbTranslateDictionaries holds the sets. Lookups go through the set in force: the default one,
 * or the calling thread's own once a language has been activated with a settings hook. Blanks
 * around a text are used throughout as a probe: they survive when no lookup is made and are lost
 * when one is.
 */
#include "utranslate.h"

#include "testutil.h"
#include "uq7cst.h"
#include "winregistry.h"

#include "appfolder.h"
#include "platformtexts.h"
#include "classes.h"
#include "units.h"
#include "ustring.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <latch>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Each test runs the program from a fresh folder with its own registry; the
// test writes the registry values and dictionaries, then starts the units.
class Translate : public testing::Test
{
protected:
    void SetUp() override
    {
        // The folder and the environment variable belong to the whole process, so both are set
        // before any unit starts and taken back in TearDown.
        SetApplicationFolder(FDir.Path() + "/");
        ::setenv("MONITEUR_REGISTRY_DIR", FDir.File("registry").c_str(), 1);
    }
    void TearDown() override
    {
        // The hook leads to settings owned by a test body that has already returned, so it goes
        // before the units are stopped.
        GlbLanguageSettingsHook = nullptr;
        // SIZE_MAX means that no units are running: Start was not called, or the test stopped them
        // itself and put the value back.
        if (FMark != SIZE_MAX)
            StopUnits(FMark);
        SetApplicationFolder("");
        ::unsetenv("MONITEUR_REGISTRY_DIR");
    }

    void SetLanguage(std::string_view Code)
    {
        // The code is stored exactly as given, which lets a test write one in the wrong case.
        TwinSystemRegistry Registry;
        Registry.WriteValue(TranslateRegistryKey, "Language", Code);
    }
    // Every dictionary is a copy of the same fixture, so only its name decides whether it is
    // found: Dic_src.ENU.DUT serves the language ENU, while english.DUT has to be named by a
    // loader.
    void AddDictionary(std::string_view Name) { WriteFile(FDir.File(Name), ReadFixture("catalog.DUT")); }
    void Start() { FMark = StartUnits({&UnitClasses, &UnitUq7cst, &UnitUTranslate}); }

    TTempFolder FDir;
    std::size_t FMark = SIZE_MAX;
};

TEST_F(Translate, WithoutLanguageTextsStayAsTheyAre)
{
    // The dictionary is there on purpose: what is missing is the language, not the file.
    AddDictionary("Dic_src.ENU.DUT");
    Start();
    EXPECT_EQ(GlbTranslateDictionaries->DefaultLanguageId(), 0);
    EXPECT_EQ(GlbTranslateDictionaries->DefaultDic(), nullptr);
    EXPECT_EQ(GetCurrentDictionaries(), nullptr);
    // With no set in force the blanks stay; a lookup that misses would have trimmed them.
    EXPECT_EQ(TranslateString("  Bonjour  "), "  Bonjour  ");
    // The active language is French, 1036, although the default language id is still 0.
    EXPECT_EQ(GetActiveLanguage(), 1036);
}

TEST_F(Translate, LowerCaseCodeIsNotInTheTable)
{
    AddDictionary("Dic_src.ENU.DUT");
    SetLanguage("enu");
    Start();
    EXPECT_EQ(GlbTranslateDictionaries->DefaultDic(), nullptr);
    EXPECT_EQ(TranslateString("Bonjour"), "Bonjour");
}

TEST_F(Translate, EnglishSourceDictionaryTranslatesFrenchTexts)
{
    AddDictionary("Dic_src.ENU.DUT");
    SetLanguage("ENU");
    Start();
    TTranslateDicsRef Dics = GlbTranslateDictionaries->DefaultDic();
    ASSERT_NE(Dics, nullptr);
    EXPECT_EQ(Dics->LangId(), 1033);
    // There is one slot for each kind of dictionary, and only the source texts have a file here.
    EXPECT_EQ(Dics->FileNames(), (TTranslateDicFileNames{"", FDir.Path() + "/Dic_src.ENU.DUT", "", ""}));
    EXPECT_EQ(GetActiveLanguage(), 1033);

    // Lookups trim first and then compare with case: "  Bonjour  " finds the entry and loses its
    // blanks, while "bonjour" finds nothing.
    const struct { const char* Source, *Result; } Cases[] = {
        {"Bonjour", "Hello"},
        {"  Bonjour  ", "Hello"},
        {"Op\u00e9ration termin\u00e9e", "Operation completed"},
        {"Fichier introuvable : %s", "File not found: %s"},
        {" Inconnu  ", "Inconnu"},  // no entry: trimmed
        {"  Vide ", "Vide"},        // an empty translation never serves
        {"bonjour", "bonjour"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Source);
        EXPECT_EQ(TranslateString(C.Source), C.Result);
    }
    // The other kinds have no file.
    for (TTranslateDicType Kind : {dic_GUI, dic_Menu, dic_Doc}) {
        EXPECT_EQ(Dics->GetMsgs(Kind), nullptr);
        // A kind without a file gives the text back with its blanks, unlike a miss in a loaded
        // catalog, which trims it.
        EXPECT_EQ(Dics->Translate(Kind, " Bonjour "), " Bonjour ");
    }
    EXPECT_EQ(GlbTranslateDictionaries->Translate(dic_Source, "Bonjour", 1033), "Hello");
    // An id with no set gives the source text, and does not fall back on the English set in force.
    EXPECT_EQ(GlbTranslateDictionaries->Translate(dic_Source, "Bonjour", 1031), "Bonjour");
    EXPECT_EQ(GlbTranslateDictionaries->Translate(dic_Source, "Bonjour", 1036), "Bonjour");
}

TEST_F(Translate, TextsNotWorthALookupComeBackUntouched)
{
    AddDictionary("Dic_src.ENU.DUT");
    SetLanguage("ENU");
    Start();
    for (const char* S : {"  12,5 % ", "@Bonjour@", "oidBonjour", "OIDx", "OiD ", "", "  ",
                          " \u00e9\u00e9 "}) {
        SCOPED_TRACE(S);
        EXPECT_EQ(TranslateString(S), S);
    }
    // The edges of the rules: "oid" alone is an ordinary word and one more character makes it an
    // identifier; the @ signs must stand at both ends, with no third one between them.
    const struct { const char* Text; bool Translatable; } Cases[] = {
        {"oid", true}, {"oidx", false}, {"@a@b@", true}, {"@@", false}, {"@a", true}, {"a@", true}, {"123", false}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        EXPECT_EQ(IsTranslatable(C.Text), C.Translatable);
    }
}

TEST_F(Translate, FilteredTextsAreNotTranslated)
{
    AddDictionary("Dic_src.ENU.DUT");
    SetLanguage("ENU");
    Start();
    // The filter ignores case: it is added as BONJOUR, stops "Bonjour" and is removed as
    // "bonjour". A filtered text is still trimmed.
    GlbTranslateDictionaries->AddFiltered("BONJOUR");
    EXPECT_EQ(TranslateString(" Bonjour "), "Bonjour");
    GlbTranslateDictionaries->DeleteFiltered("bonjour");
    EXPECT_EQ(TranslateString(" Bonjour "), "Hello");
}

TEST_F(Translate, DebugMarkShowsWhatIsNotTranslated)
{
    AddDictionary("Dic_src.ENU.DUT");
    SetLanguage("ENU");
    TwinSystemRegistry().WriteBoolean(TranslateRegistryKey, "DebugMark", true);
    Start();
    TTranslateDicsRef Dics = GetCurrentDictionaries();
    ASSERT_NE(Dics, nullptr);
    // The two marks tell the cases apart. "!dic! " goes before the untouched text when the kind
    // has no dictionary, "!msg! " before the trimmed text when the dictionary has no entry. A text
    // not worth a lookup gets neither.
    EXPECT_EQ(Dics->Translate(dic_Doc, " Aide "), "!dic!  Aide ");
    EXPECT_EQ(TranslateString("  Inconnu "), "!msg! Inconnu");
    EXPECT_EQ(TranslateString("Bonjour"), "Hello");
    EXPECT_EQ(TranslateString("@Bonjour@"), "@Bonjour@");
}

TEST_F(Translate, DefaultLanguageIsWrittenToTheRegistry)
{
    AddDictionary("Dic_src.ENU.DUT");
    Start();
    // The id 1033 is stored as its code ENU. The set in force changes only with
    // ActivateDefaultLanguage, so the two steps are checked apart.
    GlbTranslateDictionaries->SetDefaultLanguageId(1033);
    EXPECT_EQ(TwinSystemRegistry().ReadValue(TranslateRegistryKey, "Language", ""), "ENU");
    EXPECT_EQ(TranslateString("Bonjour"), "Bonjour");  // not before activation
    GlbTranslateDictionaries->ActivateDefaultLanguage();
    EXPECT_EQ(TranslateString("Bonjour"), "Hello");
}

TEST_F(Translate, ASetInUseOutlivesItsClosing)
{
    AddDictionary("Dic_src.ENU.DUT");
    SetLanguage("ENU");
    Start();
    TTranslateDicsRef Held = GetCurrentDictionaries();
    ASSERT_NE(Held, nullptr);
    // Clear drops the manager's reference only. Held still owns the set, so a thread in the middle
    // of a translation keeps a usable catalog.
    GlbTranslateDictionaries->Clear();
    EXPECT_EQ(GetCurrentDictionaries(), nullptr);
    EXPECT_EQ(TranslateString("Bonjour"), "Bonjour");
    EXPECT_EQ(Held->Translate(dic_Source, "Bonjour"), "Hello");
}

// The calling thread's language settings, as subsystem 3 would hand them.
thread_local TLanguageSettings* ThreadSettings = nullptr;

// Gives null on a thread that has set nothing, since each thread starts with its own empty
// pointer.
TLanguageSettings* CurrentSettings()
{
    return ThreadSettings;
}

class TLoader
{
public:
    explicit TLoader(std::string FileName) : FFileName(std::move(FileName)) {}
    bool Load(TTranslateDics* Dics, bool Created, void*)
    {
        ++Calls;
        // The file is named only for a newly created set; for one that exists the call is merely
        // counted.
        if (Created)
            Dics->SetFileName(dic_Source, FFileName);
        return true;
    }
    int Calls = 0;

private:
    std::string FFileName;
};

TEST_F(Translate, EachThreadUsesItsOwnLanguageOnceALanguageIsActivated)
{
    AddDictionary("english.DUT");
    Start();
    GlbLanguageSettingsHook = &CurrentSettings;
    TLanguageSettings Mine(1033);
    ThreadSettings = &Mine;
    TLoader Loader(FDir.File("english.DUT"));
    GlbTranslateDictionaries->ActivateLanguage(1033, MakeMethod(&Loader, &TLoader::Load), nullptr);
    // From here on the default set no longer stands in for a thread that has no language of its
    // own.
    EXPECT_FALSE(GlbTranslateDictionaries->UseDefaultDic());
    EXPECT_EQ(Loader.Calls, 1);
    ASSERT_NE(Mine.lsDictionaries(), nullptr);
    EXPECT_EQ(TranslateString("Bonjour"), "Hello");

    // The same language again changes nothing, not even the settings.
    Mine.SetlsDictionaries(nullptr);
    // With two equal ids the call ends before the loader and before the settings, so the null put
    // there just above must still be there.
    GlbTranslateDictionaries->ActivateLanguage(1033, 1033, MakeMethod(&Loader, &TLoader::Load), nullptr);
    EXPECT_EQ(Loader.Calls, 1);
    EXPECT_EQ(Mine.lsDictionaries(), nullptr);
    GlbTranslateDictionaries->ActivateLanguage(1036, 1033, MakeMethod(&Loader, &TLoader::Load), nullptr);
    EXPECT_EQ(Loader.Calls, 2);

    std::string WithoutUser, French;
    // This thread has no settings, so it gets the source text although the main thread has
    // English.
    std::thread([&] { WithoutUser = TranslateString("Bonjour"); }).join();
    std::thread([&] {
        TLanguageSettings Theirs(1036);
        ThreadSettings = &Theirs;
        GlbTranslateDictionaries->ActivateLanguage(1033, 1036, {}, nullptr);
        French = TranslateString(" Bonjour ");
        // Theirs ends with this block, so the thread's pointer is cleared before it can dangle.
        ThreadSettings = nullptr;
    }).join();
    EXPECT_EQ(WithoutUser, "Bonjour");
    EXPECT_EQ(French, " Bonjour ");
    EXPECT_EQ(TranslateString("Bonjour"), "Hello");
    // Mine is a local too, and later tests run on this same thread.
    ThreadSettings = nullptr;
}

TEST_F(Translate, ConcurrentFirstLookupsLoadADictionaryOnce)
{
    AddDictionary("Dic_src.ENU.DUT");
    SetLanguage("ENU");
    Start();
    constexpr int Threads = 8;
    // The latch holds all eight threads until the last has arrived, so that their first lookups
    // overlap.
    std::latch Ready(Threads);
    std::vector<std::string> Results(Threads);
    std::vector<TQ7Msgs*> Catalogs(Threads);
    std::vector<std::thread> Workers;
    for (int I = 0; I < Threads; ++I)
        Workers.emplace_back([&, I] {
            Ready.arrive_and_wait();
            // Each thread writes only its own element of the vectors, which were sized beforehand,
            // so no lock is needed.
            Results[static_cast<std::size_t>(I)] = TranslateString("Op\u00e9ration termin\u00e9e");
            GetActiveLanguage();
            Catalogs[static_cast<std::size_t>(I)] = GetCurrentDictionaries()->GetMsgs(dic_Source);
        });
    for (auto& W : Workers)
        W.join();
    for (int I = 0; I < Threads; ++I) {
        SCOPED_TRACE(I);
        EXPECT_EQ(Results[static_cast<std::size_t>(I)], "Operation completed");
        EXPECT_EQ(Catalogs[static_cast<std::size_t>(I)], Catalogs[0]);
    }
    // Equal pointers show that there is one catalog; the count shows that it holds the fixture's
    // five messages, each once.
    EXPECT_EQ(Catalogs[0]->Count(), 5);
}

TEST_F(Translate, ADictionaryHoldingAnotherCatalogNeverFailsALookup)
{
    // A second catalog sits between two valid messages, so part of the file has been read when the
    // fault is met.
    WriteFile(FDir.File("Dic_src.ENU.DUT"),
              "object TQ7Msgs\r\n"
              "  object TQ7Msg\r\n    Native = 'Bonjour'\r\n    Translate = 'Hello'\r\n  end\r\n"
              "  object TQ7Msgs\r\n  end\r\n"
              "  object TQ7Msg\r\n    Native = 'Fichier'\r\n    Translate = 'File'\r\n  end\r\n"
              "end\r\n");
    SetLanguage("ENU");
    Start();
    // The file is refused whole: its texts come back trimmed.
    for (const char* Text : {"Bonjour", " Fichier ", "Autre texte", "A", "Zut"}) {
        SCOPED_TRACE(Text);
        // Declared outside the macro, whose statement has a scope of its own.
        std::string Translated;
        EXPECT_NO_THROW(Translated = TranslateString(Text));
        EXPECT_EQ(Translated, Trim(Text));
    }
    // Even "Bonjour", which comes before the fault, is not kept.
    EXPECT_EQ(GetCurrentDictionaries()->GetMsgs(dic_Source)->Count(), 0);
}

TEST_F(Translate, TranslationsGoOnWhileLanguagesAndFiltersChange)
{
    AddDictionary("Dic_src.ENU.DUT");
    SetLanguage("ENU");
    Start();
    std::atomic<bool> Stop{false};
    std::atomic<int> Wrong{0};
    std::vector<std::thread> Readers;
    for (int T = 0; T < 4; ++T)
        Readers.emplace_back([&] {
            while (!Stop) {
                // Translated, untranslated while no set is in force, or
                // trimmed while the text is filtered: never anything else.
                const std::string S = TranslateString(" Bonjour ");
                if (S != "Hello" && S != " Bonjour " && S != "Bonjour")
                    ++Wrong;
            }
        });
    // Even rounds remove the filter and odd rounds add it. The last round, 199, is odd and leaves
    // it in place, so it has to be removed again before the final check.
    for (int I = 0; I < 200; ++I) {
        GlbTranslateDictionaries->ActivateDefaultLanguage();
        if (I % 2)
            GlbTranslateDictionaries->AddFiltered("BONJOUR");
        else
            GlbTranslateDictionaries->DeleteFiltered("bonjour");
        std::this_thread::yield();
    }
    GlbTranslateDictionaries->DeleteFiltered("Bonjour");
    // The readers loop until this is set, so joining them before it would never end.
    Stop = true;
    for (auto& R : Readers)
        R.join();
    EXPECT_EQ(Wrong.load(), 0);
    EXPECT_EQ(TranslateString(" Bonjour "), "Hello");
}

// The platform layer's own texts (the network library's failures among
// them) follow the translation in force from the unit's start to its end,
// and stay French, as written, outside it.
TEST_F(Translate, ThePlatformsTextsFollowTheTranslationInForce)
{
    AddDictionary("Dic_src.ENU.DUT");
    SetLanguage("ENU");
    // The registry already names a language, but before the start nothing connects the platform's
    // texts to it.
    EXPECT_EQ(PlatformText("Bonjour"), "Bonjour");
    Start();
    EXPECT_EQ(PlatformText("Bonjour"), "Hello");
    EXPECT_EQ(PlatformText("Fichier introuvable : %s"), "File not found: %s");
    EXPECT_EQ(PlatformText(" Inconnu  "), "Inconnu");
    StopUnits(FMark);
    // Tells TearDown that the units are already stopped.
    FMark = SIZE_MAX;
    EXPECT_EQ(GlbPlatformTranslateHook, nullptr);
    EXPECT_EQ(PlatformText("Bonjour"), "Bonjour");
}

TEST_F(Translate, UnitLeavesNothingBehind)
{
    Start();
    EXPECT_NE(GetClass("TQ7Msgs"), nullptr);
    StopUnits(FMark);
    FMark = SIZE_MAX;
    EXPECT_EQ(GlbTranslateDictionaries, nullptr);
    // TranslateString may still be called once the dictionaries are gone, and gives the text back
    // as it is.
    EXPECT_EQ(TranslateString(" Bonjour "), " Bonjour ");
}

} // namespace

TEST_F(Translate, ADamagedDictionaryLeavesTextsAsTheyAre)
{
    // A catalog holding another object than messages: its reading fails
    // with a message of its own, which is not looked up in the catalog this
    // thread is reading (it would wait for itself).
    WriteFile(FDir.File("Dic_src.ENU.DUT"), "object Msgs7: TQ7Msgs\n  LangID = 1033\n  object TQ7Msgs\n  end\nend\n");
    SetLanguage("ENU");
    Start();
    // A set is in force despite the damage, so the next lookup really goes through the faulty file
    // and not through the path without a language.
    ASSERT_NE(GlbTranslateDictionaries->DefaultDic(), nullptr);
    EXPECT_EQ(TranslateString("Bonjour"), "Bonjour");
}

/*
 * Checks tables of constants that keep one column of texts per language, the French one being the
 * source. A small table fills its columns through the translation manager, which adds, fills and
 * drops them as languages open and close. The fixture starts that manager over a temporary folder
 * with a chosen default language. Further tests cover reading while a language closes,
 * enumerations registered with the manager, and the plain indexed list underneath, which needs no
 * manager.
 */
#include "utransconsts.h"

#include "testutil.h"
#include "uq7cst.h"
#include "utranslate.h"
#include "winregistry.h"

#include "appfolder.h"
#include "classes.h"
#include "units.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// A table of two French constants, as the units that keep such tables write them.
class TGreetings : public TTranslatedConsts
{
public:
    // Counts the columns filled, which lets the tests see a needless refill.
    int Loads = 0;

protected:
    // Runs once for each column. TranslateString answers in the language being loaded and
    // SetCurrentValues writes to the column being filled, so the same two lines serve every
    // language.
    void LoadValues() override
    {
        ++Loads;
        SetCurrentValues(0, TranslateString("Bonjour"));
        SetCurrentValues(1, TranslateString("Op\u00e9ration termin\u00e9e"));
    }
};

// The manager started over a program folder holding the English "src"
// dictionary, with the default language given.
class TranslatedConsts : public testing::Test
{
protected:
    void SetUp() override
    {
        SetApplicationFolder(FDir.Path() + "/");
        ::setenv("MONITEUR_REGISTRY_DIR", FDir.File("registry").c_str(), 1);
        WriteFile(FDir.File("Dic_src.ENU.DUT"), ReadFixture("catalog.DUT"));
    }
    void TearDown() override
    {
        // The mark is still SIZE_MAX when a test has not started the units. They stop before the
        // folder setting they were started with is cleared.
        if (FMark != SIZE_MAX)
            StopUnits(FMark);
        SetApplicationFolder("");
        ::unsetenv("MONITEUR_REGISTRY_DIR");
    }
    void Start(std::string_view Language)
    {
        TwinSystemRegistry().WriteValue(TranslateRegistryKey, "Language", Language);
        FMark = StartUnits({&UnitClasses, &UnitUq7cst, &UnitUTranslate});
    }

    TTempFolder FDir;
    std::size_t FMark = SIZE_MAX;
};

TEST_F(TranslatedConsts, FrenchDefaultGivesOneColumn)
{
    Start("");
    // The table is local to the test body, so it is destroyed before TearDown stops the manager.
    std::unique_ptr<TGreetings> Table(TIndexedStringList::Create<TGreetings>());
    EXPECT_EQ(Table->Count(), 1);
    EXPECT_EQ(Table->GetTranslated(0), "Bonjour");
    EXPECT_EQ(Table->GetTranslated(1), "Op\u00e9ration termin\u00e9e");
    // An index past the two constants gives an empty text rather than an error.
    EXPECT_EQ(Table->GetTranslated(2), "");
}

TEST_F(TranslatedConsts, ColumnsFollowTheLanguages)
{
    Start("ENU");
    std::unique_ptr<TGreetings> Table(TIndexedStringList::Create<TGreetings>());
    ASSERT_EQ(Table->Count(), 2);
    // 1036 is the Windows language identifier for French and 1033 the one for US English.
    EXPECT_EQ(Table->IndexOf(1036), 0);
    EXPECT_EQ(Table->IndexOf(1033), 1);
    EXPECT_EQ(Table->GetNativeValues(0), "Bonjour");
    EXPECT_EQ(Table->GetTranslated(0), "Hello");
    EXPECT_EQ(Table->GetTranslated(1), "Operation completed");
    EXPECT_EQ(Table->Loads, 2);

    // Once filled, a column is not filled again.
    Table->TranslateConsts(1033);
    GlbTranslateDictionaries->TranslateConsts();
    EXPECT_EQ(Table->Loads, 2);
    // No column is current outside a load, which -1 expresses.
    EXPECT_EQ(Table->CurrentIndex(), -1);

    // The French column stays; the English one goes and French serves.
    Table->UnloadLanguage(1036);
    // Neither the French identifier nor 0 removes a column, so there is still a text to fall back
    // on.
    Table->UnloadLanguage(0);
    EXPECT_EQ(Table->Count(), 2);
    Table->UnloadLanguage(1033);
    EXPECT_EQ(Table->Count(), 1);
    EXPECT_EQ(Table->GetTranslated(0), "Bonjour");

    // Reopening the language brings the column back.
    GlbTranslateDictionaries->ActivateDefaultLanguage();
    EXPECT_EQ(Table->GetTranslated(0), "Hello");
    // Only the English column had to be filled again: the two earlier loads plus one.
    EXPECT_EQ(Table->Loads, 3);
}

TEST_F(TranslatedConsts, ReadersMeetAClosingLanguageSafely)
{
    Start("ENU");
    std::unique_ptr<TGreetings> Table(TIndexedStringList::Create<TGreetings>());
    constexpr int Readers = 4;
    // The extra place is for the main thread, so that closing the language starts together with
    // the readers.
    std::latch Ready(Readers + 1);
    // Each thread writes to its own element, so the counters need no lock.
    std::vector<int> Odd(Readers, 0);
    std::vector<std::thread> Threads;
    for (int I = 0; I < Readers; ++I)
        Threads.emplace_back([&, I] {
            Ready.arrive_and_wait();
            for (int N = 0; N < 2000; ++N) {
                std::string V = Table->GetTranslated(0);
                // Either language is a valid answer while the switch is under way; an empty or
                // mixed text is not.
                if (V != "Hello" && V != "Bonjour")
                    ++Odd[static_cast<std::size_t>(I)];
            }
        });
    Ready.arrive_and_wait();
    // Leaving default mode closes the default language and its columns.
    GlbTranslateDictionaries->ActivateLanguage(1036, {}, nullptr);
    for (auto& T : Threads)
        T.join();
    EXPECT_EQ(Odd, std::vector<int>(Readers, 0));
    EXPECT_EQ(Table->Count(), 1);
    EXPECT_EQ(Table->GetTranslated(0), "Bonjour");
}

TEST_F(TranslatedConsts, EnumerationsGetTheirColumnAtTheNextTranslation)
{
    Start("ENU");
    TEnumConsts* Enum = GlbTranslateDictionaries->RegisterEnumeration();
    Enum->AddNativeValue("Bonjour");
    Enum->AddNativeValue("Vide");
    // Values added after registration have no translated column yet, so the native text serves
    // until the next translation.
    EXPECT_EQ(Enum->GetTranslated(0), "Bonjour");
    GlbTranslateDictionaries->TranslateConsts();
    EXPECT_EQ(Enum->GetTranslated(0), "Hello");
    EXPECT_EQ(Enum->GetTranslated(1), "Vide");
    GlbTranslateDictionaries->UnregisterEnumeration(Enum);
    // Unregistering clears the caller's pointer, and a second call with the null pointer is
    // accepted.
    EXPECT_EQ(Enum, nullptr);
    GlbTranslateDictionaries->UnregisterEnumeration(Enum);
}

TEST(IndexedStringList, SetValuePadsAndReplaces)
{
    std::unique_ptr<TIndexedStringList> List(TIndexedStringList::Create<TIndexedStringList>());
    // There is no column 0 yet: the value is dropped and no column is created.
    List->SetValue(0, 0, "nowhere");
    EXPECT_EQ(List->Count(), 0);
    List->AddValue(1036);
    // Writing at index 3 of an empty column first fills 0 to 2 with empty texts, hence the three
    // commas.
    List->SetValue(0, 3, "d");
    EXPECT_EQ(List->GetItem(0)->CommaText(), ",,,d");
    List->SetValue(0, 1, "b");
    List->SetValue(0, 4, "e");
    EXPECT_EQ(List->GetItem(0)->CommaText(), ",b,,d,e");
    EXPECT_EQ(List->GetValue(0, 9), "");
    EXPECT_EQ(List->GetValue(1, 0), "");
    // Adding an identifier that is already present returns the existing item instead of creating a
    // duplicate.
    EXPECT_EQ(List->AddValue(1036), List->GetItemByValue(1036));
    // An index out of range is ignored, so only the second call removes the column.
    List->Delete(5);
    List->Delete(0);
    EXPECT_EQ(List->Count(), 0);
}

} // namespace

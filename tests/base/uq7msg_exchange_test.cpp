/*
 * Checks how a message catalog exchanges its texts with files and how it merges with other
 * catalogs. The exchange tests export numbered text, plain lines or CSV, compare the bytes, and
 * read them back or import hand-written input to pin the reading rules. The merge tests combine
 * small catalogs and look at which translation, attributes and sources remain. An exported stream
 * is put back to position 0 before it is imported, and translations are often overwritten in
 * between, so that a value found later must come from the import.
 */
#include "uq7msg.h"

#include "testutil.h"

#include "streams.h"
#include "sysutils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A catalog of messages given as French text and translation.
void AddMsgs(TQ7Msgs& Msgs, std::initializer_list<std::pair<const char*, const char*>> Texts,
             TMsgAttributes Atts = {})
{
    for (const auto& [Native, Translation] : Texts) {
        // The message is entered in the catalog passed to it, so nothing is deleted here; the one
        // test that passes nullptr deletes its message itself.
        TQ7Msg* Msg = TQ7Msg::CreateMsg(&Msgs, Native, Atts);
        Msg->SetTranslate(Translation);
    }
}

std::vector<std::string> Translations(const TQ7Msgs& Msgs)
{
    std::vector<std::string> Result;
    for (int I = 0; I < Msgs.Count(); ++I)
        Result.push_back(Msgs.GetMessage(I)->Translate());
    return Result;
}

std::string FileBytes(const std::string& FileName)
{
    TFileStream File(FileName, fmOpenRead | fmShareDenyNone);
    // The bytes are read without any conversion, so tests can check the code page in which a file
    // was written.
    std::string Bytes(static_cast<std::size_t>(File.Size()), '\0');
    File.ReadBuffer(Bytes.data(), Bytes.size());
    return Bytes;
}

// E is named by the caller and F is deduced from the lambda. An exception that is not an E passes
// through; with no exception, the failure is recorded and an empty text returned.
template <class E, class F>
std::string MessageOf(F&& Action)
{
    try {
        Action();
    } catch (const E& Error) {
        return Error.Message();
    }
    ADD_FAILURE() << "no exception";
    return {};
}

// The attributes that an import of the numbered file leaves on a message it has changed.
const TMsgAttributes Imported{maDone, maImported, maMarked};

} // namespace

TEST(CatalogExchange, TranslationsRoundTripThroughTheNumberedFile)
{
    TQ7Msgs Msgs(nullptr);
    AddMsgs(Msgs, {{"Bonjour", "Hello"}, {"Fichier", "File"}});
    // The version is set after the messages are added, because a new message gives the catalog a
    // new version.
    Msgs.SetVersion("260101120000000");
    TMemoryStream Stream;
    Msgs.ExportTranslations(Stream);
    // An item is its index, a point, a blank and the text, closed by a line that holds only a
    // point.
    EXPECT_EQ(Contents(Stream), "#DICVERSION=260101120000000\r\n#DICCOUNT=2\r\n"
                                "0. Hello\r\n.\r\n"
                                "1. File\r\n.\r\n");

    Msgs.GetMessage(0)->SetTranslate("x");
    // These attributes are set to see which ones an import keeps: maToConfirm survives, while
    // maDeleted and maSpellError are dropped.
    Msgs.GetMessage(1)->SetAttributes({maDone, maDeleted, maSpellError, maToConfirm});
    Stream.SetPosition(0);
    Msgs.ImportTranslations(Stream, false);
    EXPECT_EQ(Translations(Msgs), (std::vector<std::string>{"Hello", "File"}));
    for (int I = 0; I < 2; ++I) {
        SCOPED_TRACE(I);
        EXPECT_EQ(Msgs.GetMessage(I)->Attributes(), Imported + (I == 1 ? TMsgAttributes{maToConfirm} : TMsgAttributes{}));
    }
}

TEST(CatalogExchange, ImportIntoAnotherVersionNeedsForce)
{
    TQ7Msgs Msgs(nullptr);
    AddMsgs(Msgs, {{"Bonjour", "Hello"}, {"Fichier", "File"}});
    TMemoryStream Stream;
    Msgs.ExportTranslations(Stream);

    TQ7Msg::CreateMsg(&Msgs, "Zut", {});   // a new message makes a new catalog version
    // The stream was exported before this change, so the version in its header no longer matches.
    Msgs.SetVersion("260202120000000");
    Msgs.GetMessage(0)->SetTranslate("x");
    Stream.SetPosition(0);
    EXPECT_EQ(MessageOf<Exception>([&] { Msgs.ImportTranslations(Stream, false); }),
              "La version des translations n'est pas compatible avec ce dictionnaire(260202120000000)");
    // The version is compared before any item is applied, so a refused import leaves the catalog
    // as it was.
    EXPECT_EQ(Msgs.GetMessage(0)->Translate(), "x");

    // The refused attempt has already read from the stream, so it must be rewound.
    Stream.SetPosition(0);
    Msgs.ImportTranslations(Stream, true);
    // The file holds items 0 and 1 only. "Zut" keeps the translation it got when created, which is
    // its own native text.
    EXPECT_EQ(Translations(Msgs), (std::vector<std::string>{"Hello", "File", "Zut"}));
}

TEST(CatalogExchange, ForcedImportSkipsAHeaderOfAnotherLength)
{
    TQ7Msgs Source(nullptr);
    AddMsgs(Source, {{"a", "A"}, {"b", "B"}});
    Source.SetVersion("1");
    TMemoryStream Stream;
    Source.ExportTranslations(Stream);

    TQ7Msgs Target(nullptr);
    AddMsgs(Target, {{"a", "a"}, {"b", "b"}});
    // The two versions differ by 29 characters, so the header must be skipped by its length in the
    // stream, not by the length this catalog would write.
    Target.SetVersion("123456789012345678901234567890");
    Stream.SetPosition(0);
    Target.ImportTranslations(Stream, true);
    EXPECT_EQ(Translations(Target), (std::vector<std::string>{"A", "B"}));
}

TEST(CatalogExchange, WesternCharactersComeBackAsWritten)
{
    TQ7Msgs Msgs(nullptr);
    AddMsgs(Msgs, {{"Cœur", "Cœur – l’€uro"}});
    TTempFolder Dir;
    const std::string FileName = Dir.File("translations.txt");
    Msgs.ExportTranslations(FileName);
    // The 8-bit code page: œ, en dash, right quote and euro sign each one byte.
    EXPECT_NE(FileBytes(FileName).find("C\x9C" "ur \x96 l\x92\x80uro"), std::string::npos);

    Msgs.GetMessage(0)->SetTranslate("?");
    Msgs.ImportTranslations(FileName, false);
    EXPECT_EQ(Msgs.GetMessage(0)->Translate(), "Cœur – l’€uro");

    TQ7Msgs Natives(nullptr);
    // The same file name is used again, so the native texts replace the translations written
    // before.
    Msgs.ExportNative(FileName);
    Natives.ImportNative(FileName);
    ASSERT_EQ(Natives.Count(), 1);
    EXPECT_EQ(Natives.GetMessage(0)->Native(), "Cœur");
}

TEST(CatalogExchange, LineBreaksSurviveTheNumberedFileButNotTheLineFile)
{
    TQ7Msgs Msgs(nullptr);
    AddMsgs(Msgs, {{"Deux lignes", "Two\r\nlines"}, {"Une", "One"}});
    TMemoryStream Stream;
    Msgs.ExportTranslations(Stream);
    Msgs.GetMessage(0)->SetTranslate("x");
    Stream.SetPosition(0);
    Msgs.ImportTranslations(Stream, false);
    // A line break inside a text is harmless here, because only a line with a lone point ends an
    // item.
    EXPECT_EQ(Msgs.GetMessage(0)->Translate(), "Two\r\nlines");

    TTempFolder Dir;
    const std::string FileName = Dir.File("lines.txt");
    Msgs.DoExport(FileName, {});
    // The line file has no item marks: two messages give three lines, which no longer match the
    // message count.
    EXPECT_EQ(FileBytes(FileName), "Two\r\nlines\r\nOne\r\n");
    EXPECT_EQ(MessageOf<Exception>([&] { Msgs.DoImport(FileName, {maSpellError}); }),
              "(doImport) Line count mismatch !, Import aborted");
    // The attribute would have been set on an imported message, so its absence shows that the
    // count is checked before anything changes.
    EXPECT_FALSE(Msgs.GetMessage(0)->Attributes().Contains(maSpellError));
}

TEST(CatalogExchange, LineFileExportsAndImports)
{
    TQ7Msgs Msgs(nullptr);
    AddMsgs(Msgs, {{"a", "A"}, {"b", "B"}, {"c", "C"}});
    Msgs.GetMessage(1)->SetAttributes({maLocked});
    TTempFolder Dir;
    const std::string FileName = Dir.File("lines.txt");
    Msgs.DoExport(FileName, {maLocked});
    // A message with an excluded attribute leaves an empty line rather than none, so line numbers
    // still match message indexes.
    EXPECT_EQ(FileBytes(FileName), "A\r\n\r\nC\r\n");

    WriteFile(FileName, "\xEF\xBB\xBF" "Être\r\n\r\nçà\r\n");   // a UTF-8 mark is honoured
    Msgs.DoImport(FileName, {maDone, maToConfirm});
    // Message 1 is locked and its line is empty; it keeps both its translation and its attributes,
    // while the others take the attributes passed in.
    EXPECT_EQ(Translations(Msgs), (std::vector<std::string>{"Être", "B", "çà"}));
    EXPECT_EQ(Msgs.GetMessage(0)->Attributes(), (TMsgAttributes{maDone, maToConfirm}));
    EXPECT_EQ(Msgs.GetMessage(1)->Attributes(), TMsgAttributes{maLocked});

    WriteFile(FileName, "\xC9t\xE9\r\nb\r\nc\r\n");   // else the 8-bit code page
    Msgs.DoImport(FileName, {});
    EXPECT_EQ(Msgs.GetMessage(0)->Translate(), "Été");
}

TEST(CatalogExchange, LockedMessageKeepsItsTranslation)
{
    TQ7Msgs Msgs(nullptr);
    AddMsgs(Msgs, {{"a", "a"}, {"b", "b"}, {"c", "c"}});
    TMemoryStream Stream;
    // The text has no header at all, which a forced import accepts.
    Fill(Stream, "0. A\r\n.\r\n1. B\r\n.\r\n2. C\r\n.\r\n");
    Msgs.GetMessage(1)->SetLocked(true);
    Stream.SetPosition(0);
    Msgs.ImportTranslations(Stream, true);
    EXPECT_EQ(Translations(Msgs), (std::vector<std::string>{"A", "b", "C"}));
    // A locked message is passed over completely, so it does not get maDone, maImported or
    // maMarked either.
    EXPECT_EQ(Msgs.GetMessage(1)->Attributes(), TMsgAttributes{maLocked});
}

TEST(CatalogExchange, ItemReadingRules)
{
    TQ7Msgs Msgs(nullptr);
    AddMsgs(Msgs, {{"a", "a"}, {"b", "b"}, {"c", "c"}, {"d", "d"}});
    TMemoryStream Stream;
    // Index digits up to the first blank, a lone CR kept, a zero byte ending a text.
    // The zero byte's item ends there; what follows it up to a blank is the next index.
    Fill(Stream, std::string("x2. x\ry\r\n.\r\n0.z first\r\nnot the end\r\n.\r\n3. zero") + '\0' +
                     "tail\r\n.\r\n1. last");
    Stream.SetPosition(0);
    Msgs.ImportTranslations(Stream, true);
    // The items come in the order 2, 0, 3, 1. "x2." gives index 2 and "0.z" gives 0, since only
    // digits count. The zero byte ends "zero", so "tail", the line with the point and "1." are all
    // read as the next index, 1. Its text "last" is ended by the end of the stream.
    EXPECT_EQ(Translations(Msgs), (std::vector<std::string>{"first\r\nnot the end", "last", "x\ry", "zero"}));

    TMemoryStream Bad;
    Fill(Bad, "0. A\r\n.\r\nno digits\r\n.\r\n1. B\r\n.\r\n");
    Bad.SetPosition(0);
    // "no" is what stands before the first blank; it has no digits, so an empty text reaches the
    // number conversion.
    EXPECT_EQ(MessageOf<EConvertError>([&] { Msgs.ImportTranslations(Bad, true); }),
              "'' is not a valid integer value");
    // Items before the bad one have already been applied and are not taken back.
    EXPECT_EQ(Msgs.GetMessage(0)->Translate(), "A");

    TMemoryStream Beyond;
    Fill(Beyond, "4. E\r\n.\r\n");
    Beyond.SetPosition(0);
    // Four messages have the indexes 0 to 3, so 4 is out of range.
    EXPECT_THROW(Msgs.ImportTranslations(Beyond, true), EListError);
}

TEST(CatalogExchange, HeaderParsing)
{
    struct TCase { const char* Text; bool Result; const char* Version; int Count; };
    // A missing count line is accepted when enough text follows: the 11 characters from "0. abc"
    // on give true, the 4 of "0. a" give false. Likewise "#DIC" is too short for the version tag,
    // while the longer "#OTHER" line gives true and changes nothing. Blanks around the values are
    // trimmed.
    const TCase Cases[] = {
        {"#DICVERSION= 42 \r\n#DICCOUNT= 7\r\n", true, "42", 7},
        {"#DICVERSION=42\n#DICCOUNT=x\r\n", false, "42", -1},
        {"#DICVERSION=42\r\n0. a", false, "42", -1},
        {"#DICVERSION=42\r\n0. abc\r\n.\r\n", true, "42", -1},
        {"#OTHER=000000000\r\n", true, "old", -1},
        {"#DIC", false, "old", -1},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Text);
        TMemoryStream Stream;
        Fill(Stream, C.Text);
        // The starting values "old" and -1 show which results the parser left untouched.
        std::string Version = "old";
        int Count = -1;
        EXPECT_EQ(TQ7Msgs::ParseTextHeader(Stream, Version, Count), C.Result);
        EXPECT_EQ(Version, C.Version);
        EXPECT_EQ(Count, C.Count);
    }
}

TEST(CatalogExchange, NativeExportFilterAndImport)
{
    TQ7Msgs Msgs(nullptr);
    AddMsgs(Msgs, {{"a", "A"}, {"b", "B"}, {"c", "C"}});
    Msgs.SetVersion("V1");
    struct TFilter
    {
        // The filter answers through the reference parameter: false leaves the message out.
        void Skip(TQ7Msg* Msg, bool& Accept) { Accept = Msg->Native() != "b"; }
    } Filter;
    TMemoryStream Stream;
    Msgs.ExportNative(Stream, TFilterMessageMethod(&Filter, &TFilter::Skip));
    // The count in the header is that of the whole catalog, 3, though two items are written, and
    // "c" keeps its index 2. An importer must therefore allow for gaps.
    EXPECT_EQ(Contents(Stream), "#DICVERSION=V1\r\n#DICCOUNT=3\r\n0. a\r\n.\r\n2. c\r\n.\r\n");

    TQ7Msgs Other(nullptr);
    AddMsgs(Other, {{"c", "kept"}});
    Stream.SetPosition(0);
    Other.ImportNative(Stream);
    ASSERT_EQ(Other.Count(), 2);
    // "a" was added after "c" but stands before it, so an index follows the native text, not the
    // order of adding. This is why numbered translations fit only the catalog version they came
    // from.
    EXPECT_EQ(Other.GetMessage(0)->Native(), "a");
    EXPECT_EQ(Other.GetMessage(0)->Attributes(), TMsgAttributes{});
    // A new native text starts as its own translation, and a message already known is left as it
    // was.
    EXPECT_EQ(Translations(Other), (std::vector<std::string>{"a", "kept"}));
}

TEST(CatalogExchange, CsvQuoting)
{
    TQ7Msgs Msgs(nullptr);
    AddMsgs(Msgs, {{"Dit \"oui\"\r\nou non", "Says \"yes\""}, {"z", "Z"}});
    TMemoryStream Stream;
    Msgs.ExportCSV(Stream);
    // Quotes inside a field are doubled, and a line break within a text is cut to a lone CR, so
    // that CR LF only ends a record.
    EXPECT_EQ(Contents(Stream), "\"Dit \"\"oui\"\"\rou non\";\"Says \"\"yes\"\"\";0;0;0\r\n"
                                "\"z\";\"Z\";1;0;0\r\n");
}

TEST(CatalogExchange, TextFilePairsMerge)
{
    TTempFolder Dir;
    WriteFile(Dir.File("fr.txt"), "#DICVERSION=V7\r\n#DICCOUNT=3\r\n0.  Oui \r\n.\r\n1. Non\r\n.\r\n2. Peut-\xEAtre\r\n.\r\n");
    WriteFile(Dir.File("en.txt"), "#DICVERSION=V7\r\n#DICCOUNT=3\r\n0. Yes \r\n.\r\n1.  \r\n.\r\n2. Maybe\r\n.\r\n");
    WriteFile(Dir.File("en-other.txt"), "#DICVERSION=V8\r\n#DICCOUNT=3\r\n0. Yes\r\n.\r\n");

    TQ7Msgs Msgs(nullptr);
    AddMsgs(Msgs, {{"Oui", "Oui"}});
    // With false as the last argument only known messages are updated. "Peut-être" has a
    // translation but is not added until the call below passes true.
    Msgs.ImportFromTextFiles(Dir.File("fr.txt"), Dir.File("en.txt"), false);
    ASSERT_EQ(Msgs.Count(), 1);
    EXPECT_EQ(Msgs.Version(), "V7");
    // Blanks around the texts are trimmed in both files: " Oui " finds "Oui", and "Yes " is stored
    // as "Yes".
    EXPECT_EQ(Msgs.GetMessage(0)->Translate(), "Yes");
    EXPECT_EQ(Msgs.GetMessage(0)->Attributes(), (TMsgAttributes{maDone, maImported}));

    Msgs.ImportFromTextFiles(Dir.File("fr.txt"), Dir.File("en.txt"), true);
    ASSERT_EQ(Msgs.Count(), 2);   // "Non" has no translation
    EXPECT_EQ(Msgs.FindMsg("Peut-être", false)->Translate(), "Maybe");

    // Texts of the two files are paired by index, so files with different versions, here V7 and
    // V8, are refused.
    EXPECT_EQ(MessageOf<Exception>([&] { Msgs.ImportFromTextFiles(Dir.File("fr.txt"), Dir.File("en-other.txt"), true); }),
              "Dics do not match");
}

TEST(CatalogMerge, AddMessageFrom)
{
    TQ7Msgs Msgs(nullptr);
    AddMsgs(Msgs, {{"Connu", "Known"}});
    Msgs.GetMessage(0)->Sources()->AddSource("P", "UNIT1", "PAS");

    TQ7Msgs Other(nullptr);
    AddMsgs(Other, {{"Absent", "Missing"}, {"Connu", "Known again"}}, {maDone, maMarked});
    Other.GetMessage(1)->Sources()->AddSource("p", "unit1", "pas");
    Other.GetMessage(1)->Sources()->AddSource("P", "UNIT2", "PAS");

    // With true as the third argument only messages already known are taken, so "Absent" gives
    // nullptr; with false it is added.
    EXPECT_EQ(Msgs.AddMessageFrom(*Other.GetMessage(0), true, true), nullptr);
    EXPECT_EQ(Msgs.Count(), 1);
    TQ7Msg* Added = Msgs.AddMessageFrom(*Other.GetMessage(0), true, false);
    ASSERT_NE(Added, nullptr);
    EXPECT_EQ(Added->Translate(), "Missing");
    // maDone comes from the source message, maMarked is not carried over, and maDeleted is new.
    EXPECT_EQ(Added->Attributes(), (TMsgAttributes{maDone, maDeleted}));

    TQ7Msg* Known = Msgs.AddMessageFrom(*Other.GetMessage(1), false, true);
    // The result is the catalog's own message, not the one passed in.
    ASSERT_EQ(Known, Msgs.FindMsg("Connu", false));
    EXPECT_EQ(Known->Translate(), "Known again");
    EXPECT_EQ(Known->Attributes(), TMsgAttributes{maDone});
    EXPECT_EQ(Known->Sources()->Count(), 2);   // the same source in another case is not added again

    // A done message keeps its translation against one that is not done.
    TQ7Msg* NotDone = TQ7Msg::CreateMsg(nullptr, "Connu", {maMarked});
    NotDone->SetTranslate("Worse");
    Msgs.AddMessageFrom(*NotDone, true, true);
    EXPECT_EQ(Known->Translate(), "Known again");
    // The message was created without a catalog, so the test has to free it.
    delete NotDone;
}

TEST(CatalogMerge, MergeAndUpdateCounts)
{
    // Merge and update both change their target, so each gets its own freshly filled catalog.
    auto MakeTarget = [](TQ7Msgs& Msgs) {
        AddMsgs(Msgs, {{"Un", "Un"}});
        AddMsgs(Msgs, {{"Deux", "Two?"}}, {maDone, maToConfirm});
        AddMsgs(Msgs, {{"Trois", "Three"}}, {maDone});
    };
    TQ7Msgs Source(nullptr);
    AddMsgs(Source, {{"Un", "One"}, {"Deux", "Two"}, {"Trois", "Three bis"}, {"Quatre", "Four"}}, {maDone});
    AddMsgs(Source, {{"Cinq", "Five"}});

    TQ7Msgs Merged(nullptr);
    MakeTarget(Merged);
    // The three are "Un", which was not done, "Deux", which was still to confirm, and "Quatre",
    // which was absent. "Trois" is done and keeps its text, and "Cinq" is passed over because its
    // source is not done.
    EXPECT_EQ(Merged.MergeTranslations(Source), 3);
    EXPECT_EQ(Merged.Count(), 4);
    EXPECT_EQ(Merged.FindMsg("Un", false)->Translate(), "One");
    EXPECT_EQ(Merged.FindMsg("Deux", false)->Attributes(), TMsgAttributes{maDone});
    EXPECT_EQ(Merged.FindMsg("Trois", false)->Translate(), "Three");
    EXPECT_EQ(Merged.FindMsg("Quatre", false)->Translate(), "Four");
    EXPECT_EQ(Merged.FindMsg("Cinq", false), nullptr);

    TQ7Msgs Updated(nullptr);
    MakeTarget(Updated);
    // An update counts only "Un" and "Deux": it adds no messages, so the catalog keeps its three.
    EXPECT_EQ(Updated.UpdateTranslations(Source), 2);
    EXPECT_EQ(Updated.Count(), 3);
}

TEST(CatalogMerge, AddMessagesDeltaAndTranslationsFrom)
{
    TQ7Msgs Msgs(nullptr);
    AddMsgs(Msgs, {{"a", "A"}, {"b", "B"}});
    Msgs.GetMessage(0)->SetAttributes({maDone, maLocked, maSpellError});
    TQ7Msgs Other(nullptr);
    AddMsgs(Other, {{"a", "A2"}, {"c", "C"}}, {maDone, maToConfirm});

    TQ7Msgs Delta(nullptr);
    Msgs.GenerateDelta(Other, Delta);   // "a" translated otherwise, "b" absent
    // "c" exists only in the other catalog and is not counted, so the comparison runs one way.
    EXPECT_EQ(Delta.Count(), 2);

    Msgs.GetTranslationsFrom(Other);
    EXPECT_EQ(Msgs.GetMessage(0)->Translate(), "A2");
    // The attributes are replaced as a whole, so even maLocked does not protect "a" here, unlike
    // with the numbered file.
    EXPECT_EQ(Msgs.GetMessage(0)->Attributes(), (TMsgAttributes{maDone, maToConfirm}));

    TQ7Msgs Selected(nullptr);
    AddMsgs(Selected, {{"x", "X"}}, {maDone});
    AddMsgs(Selected, {{"y", "Y"}}, {maDone, maToConfirm});
    // A message must carry the whole set to be taken: "x" has maDone without maToConfirm and is
    // left out.
    Msgs.AddMessagesFrom(Selected, {maDone, maToConfirm}, false, false);
    EXPECT_NE(Msgs.FindMsg("y", false), nullptr);
    EXPECT_EQ(Msgs.FindMsg("x", false), nullptr);

    Msgs.GetMessage(1)->SetAttributes({maDone});   // "b"
    TQ7Msgs Replacing(nullptr);
    AddMsgs(Replacing, {{"b", "B2"}, {"z", "Z"}});
    // With false a known message keeps its translation and only new ones are added. With true the
    // translation is replaced, even though "b" is done and the new one is not.
    Msgs.AddMessages(Replacing, false);
    EXPECT_EQ(Msgs.FindMsg("b", false)->Translate(), "B");
    EXPECT_NE(Msgs.FindMsg("z", false), nullptr);
    Msgs.AddMessages(Replacing, true);
    EXPECT_EQ(Msgs.FindMsg("b", false)->Translate(), "B2");
}

TEST(CatalogMerge, ItemsNativesAndPurge)
{
    TQ7Msgs Msgs(nullptr);
    TQ7Msg* Full = Msgs.AddNativeMessage("Ligne un\r\nLigne deux", "P", "U", "PAS", "");
    Full->SetTranslate("Line one\r\nLine two");
    Full->SetAttributes({maDone});
    TQ7Msg* Item = Msgs.AddNativeMessage(" ligne DEUX ", "P", "U", "PAS", "Ligne un\r\nLigne deux");
    // Blanks around the text and letter case in the source names are ignored, so this finds the
    // existing item and adds no second source. The empty last argument does not clear the full
    // message stored before.
    EXPECT_EQ(Msgs.AddNativeMessage("ligne DEUX", "p", "u", "pas", ""), Item);
    EXPECT_EQ(Item->Sources()->Count(), 1);
    EXPECT_EQ(Item->FullMessage(), "Ligne un\r\nLigne deux");
    EXPECT_TRUE(Item->Attributes().Contains(maItem));

    Msgs.TranslateItems();
    EXPECT_EQ(Item->Translate(), "Line two");
    EXPECT_EQ(Item->FullMessage(), "");
    EXPECT_EQ(Item->Attributes(), TMsgAttributes{maDone});

    TQ7Msg::CreateMsg(&Msgs, "Sans source", {});
    Msgs.PurgeMessagesWithoutSource();
    // Only the message created without a source goes; the two added with one remain.
    EXPECT_EQ(Msgs.Count(), 2);
    Msgs.ResetTranslations();
    // A reset puts the native text back in place of the translation.
    EXPECT_EQ(Item->Translate(), "ligne DEUX");
    EXPECT_FALSE(Item->Attributes().Contains(maDone));
}

TEST(CatalogMerge, DictionaryStreamMustHoldACatalog)
{
    TQ7Msgs Msgs(nullptr);
    TMemoryStream Stream;
    Fill(Stream, "not a catalog");
    EXPECT_EQ(MessageOf<Exception>([&] { Msgs.AddMessagesFromDic(Stream, {}, false, false); }),
              "Impossible de charger le dictionnaire");

    TQ7Msgs Source(nullptr);
    AddMsgs(Source, {{"a", "A"}}, {maDone});
    TMemoryStream Text;
    ASSERT_TRUE(Source.SaveToStream(Text));
    Text.SetPosition(0);
    // The loaded catalog is filtered by attributes as well; "a" passes because it was saved with
    // maDone.
    Msgs.AddMessagesFromDic(Text, {maDone}, false, false);
    // A count of one also shows that the failed load above added nothing.
    ASSERT_EQ(Msgs.Count(), 1);
    EXPECT_EQ(Msgs.GetMessage(0)->Translate(), "A");
}

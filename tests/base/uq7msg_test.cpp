/*
 * Exercises message catalogs from end to end: reading and writing their text, binary and line
 * forms, keeping messages in order, looking up translations and refusing bad input. A TQ7Msgs
 * holds TQ7Msg objects, added either through CreateMsg or by a load, and keeps them sorted by
 * native text; Translate and FindMsg then search that order. Each test builds its own catalogs, so
 * no messages are shared between tests, while class registration is global and has to be undone by
 * the test that changes it. Input comes from fixtures, from strings put in a memory stream, or
 * from files written to a temporary folder.
 */
#include "uq7msg.h"

#include "testutil.h"

#include "classes.h"
#include "storedforms.h"
#include "streams.h"
#include "sysutils.h"
#include "units.h"
#include "ustring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Returns the native texts in index order, so comparing the result checks the order of the
// messages as well as their content.
std::vector<std::string> Natives(const TQ7Msgs& Msgs)
{
    std::vector<std::string> Result;
    for (int I = 0; I < Msgs.Count(); ++I)
        Result.push_back(Msgs.GetMessage(I)->Native());
    return Result;
}

std::string FileBytes(const std::string& FileName)
{
    TFileStream File(FileName, fmOpenRead | fmShareDenyNone);
    std::string Bytes(static_cast<std::size_t>(File.Size()), '\0');
    File.ReadBuffer(Bytes.data(), Bytes.size());
    return Bytes;
}

TEST(Q7Msgs, LoadsAHandWrittenTextCatalog)
{
    TQ7Msgs Msgs(nullptr);
    ASSERT_TRUE(Msgs.LoadFromFile(FixturePath("catalog.DUT")));

    EXPECT_EQ(Msgs.Application(), "Moniteur");
    EXPECT_EQ(Msgs.LangID(), 1033);
    EXPECT_EQ(Msgs.Version(), "260101120000000");  // read, not stamped
    // A catalog that has just been loaded counts as modified; a save is what clears the flag, as
    // the round trip test shows.
    EXPECT_TRUE(Msgs.Modified());
    EXPECT_EQ(Msgs.FileName(), FixturePath("catalog.DUT"));
    EXPECT_TRUE(Msgs.Name().starts_with("Msgs"));
    EXPECT_NE(Msgs.Name(), "Msgs7");

    // #nnn escapes, "+" continuations and unnamed message blocks.
    EXPECT_EQ(Natives(Msgs),
              (std::vector<std::string>{"Bonjour", "Fichier introuvable : %s", "Op\u00e9ration termin\u00e9e",
                                        "Une tr\u00e8s longue phrase qui continue sur la ligne suivante", "Vide"}));
    TQ7Msg* Bonjour = Msgs.GetMessage(0);
    EXPECT_EQ(Bonjour->Name(), "");
    EXPECT_EQ(Bonjour->Translate(), "Hello");
    EXPECT_EQ(Bonjour->Sources()->Count(), 2);
    EXPECT_EQ(Bonjour->Sources()->GetSources(1)->Source(), "ULOGIN");
    EXPECT_EQ(Bonjour->Sources()->GetSources(1)->SourceType(), "DFM");
    EXPECT_FALSE(Bonjour->Modified());

    TQ7Msg* Long = Msgs.GetMessage(3);
    EXPECT_EQ(Long->Translate(), "A very long sentence that goes on onto the next line");
    EXPECT_TRUE(Long->Locked());
    // maToConfirm survives here because maDone is set with it; alone it would be dropped, as
    // AttributeRules checks.
    EXPECT_EQ(Long->Attributes(), (TMsgAttributes{maDone, maLocked, maItem, maToConfirm}));
    EXPECT_EQ(Long->SelStart(), 3);
    EXPECT_EQ(Long->SelLen(), 4);
    EXPECT_EQ(Long->FullMessage(), "Une tr\u00e8s longue phrase\r\nen deux lignes");
    EXPECT_EQ(Msgs.GetMessage(1)->Attributes(), (TMsgAttributes{maDone, maImported}));
    EXPECT_EQ(Msgs.GetMessage(4)->Translate(), "");
}

TEST(Q7Msgs, StreamRoundTripKeepsMessagesAttributesAndSources)
{
    // Both forms go through the same checks. The Text flag must be the same for saving and
    // loading, because it selects the reader as well as the writer.
    for (bool Text : {true, false}) {
        SCOPED_TRACE(Text ? "text" : "binary");
        TQ7Msgs Source(nullptr);
        ASSERT_TRUE(Source.LoadFromFile(FixturePath("catalog.DUT")));
        // The mark is set so that the comparison below can show it does not survive the stream,
        // while the other attributes do.
        Source.GetMessage(0)->SetAttributes({maDone, maMarked});
        TMemoryStream Stream;
        ASSERT_TRUE(Source.SaveToStreamEx(Stream, Text));
        EXPECT_FALSE(Source.Modified());
        // The text form opens with the seven characters "object ", the binary form with the
        // four-byte signature TPF0.
        EXPECT_EQ(Contents(Stream).substr(0, Text ? 7 : 4), Text ? "object " : "TPF0");

        TQ7Msgs Copy(nullptr);
        // Writing leaves the position at the end of the stream, so it has to go back to 0 before
        // the copy can read anything.
        Stream.SetPosition(0);
        ASSERT_TRUE(Copy.LoadFromStreamEx(Stream, Text));
        ASSERT_EQ(Natives(Copy), Natives(Source));
        for (int I = 0; I < Copy.Count(); ++I) {
            SCOPED_TRACE(I);
            const TQ7Msg* A = Source.GetMessage(I);
            const TQ7Msg* B = Copy.GetMessage(I);
            EXPECT_EQ(B->Translate(), A->Translate());
            // Set difference: the copy must equal the source without maMarked. For messages that
            // were never marked this is plain equality.
            EXPECT_EQ(B->Attributes(), A->Attributes() - TMsgAttributes{maMarked});
            EXPECT_EQ(B->Sources()->Text(), A->Sources()->Text());
            EXPECT_EQ(B->FullMessage(), A->FullMessage());
            EXPECT_EQ(B->SelStart(), A->SelStart());
        }
        EXPECT_EQ(Copy.LangID(), 1033);
    }
}

TEST(Q7Msgs, TextFormWritesTheStoredNotation)
{
    TQ7Msgs Msgs(nullptr);
    Msgs.SetLangID(1031);
    // The text is stored without its outer spaces. In the saved form, characters outside ASCII and
    // quotes become decimal codes between quoted runs: É is #201, é is #233 and the apostrophe is
    // #39. The three parts of the source, given in lower case below, come out in upper case and
    // joined by semicolons.
    TQ7Msg* Msg = TQ7Msg::CreateMsg(&Msgs, "  \u00c9t\u00e9 'chaud'  ", {maDone, maImported});
    Msg->Sources()->AddSource("moniteur", "umain", "pas");
    TMemoryStream Stream;
    ASSERT_TRUE(Msgs.SaveToStream(Stream));
    std::string Text = Contents(Stream);
    for (const char* Line : {"object TQ7Msg\r\n", "Native = #201't'#233' '#39'chaud'#39\r\n",
                             "Attributes = [maDone, maImported]\r\n", "Sources.Strings = (\r\n",
                             "'MONITEUR;UMAIN;PAS')\r\n", "LangID = 1031\r\n"}) {
        SCOPED_TRACE(Line);
        // Looks for each line anywhere in the output, so neither the indentation nor the order of
        // the properties is fixed by this test.
        EXPECT_NE(Text.find(Line), std::string::npos) << Text;
    }
    EXPECT_EQ(Text.find("SpellID"), std::string::npos);

    // Without StoreSources the messages keep their sources to themselves.
    Msgs.SetStoreSources(false);
    // A fresh stream is needed, since the first one still holds a "Sources" entry that the search
    // below would find.
    TMemoryStream Without;
    ASSERT_TRUE(Msgs.SaveToStream(Without));
    EXPECT_EQ(Contents(Without).find("Sources"), std::string::npos);
}

TEST(Q7Msgs, SavedFilesLoadBackUnderEveryCatalogExtension)
{
    TTempFolder Dir;
    TQ7Msgs Source(nullptr);
    ASSERT_TRUE(Source.LoadFromFile(FixturePath("catalog.DUT")));
    // The extension alone picks the form that is written: DUT and DUD give text, in either letter
    // case for DUT, and DUB begins with two bytes of its own.
    const struct { const char* Name; std::string_view Head; } Cases[] = {
        {"a.DUT", "object "}, {"b.DUD", "object "}, {"c.dut", "object "}, {"d.DUB", "\xFF\x0A"}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        ASSERT_TRUE(Source.SaveToFile(Dir.File(C.Name)));
        EXPECT_FALSE(Source.Modified());
        // Compares just as many bytes as the expected head has, 7 for the text files and 2 for the
        // DUB file.
        EXPECT_EQ(FileBytes(Dir.File(C.Name)).substr(0, C.Head.size()), C.Head);
        TQ7Msgs Copy(nullptr);
        ASSERT_TRUE(Copy.LoadFromFile(Dir.File(C.Name)));
        EXPECT_EQ(Natives(Copy), Natives(Source));
    }

    // Any other name holds the binary form, which no extension reads back.
    ASSERT_TRUE(Source.SaveToFile(Dir.File("e.bin")));
    EXPECT_EQ(FileBytes(Dir.File("e.bin")).substr(0, 4), "TPF0");
    TQ7Msgs Copy(nullptr);
    // The content is a valid binary catalog, but LoadFromFile chooses its reader by extension and
    // has none for this name.
    EXPECT_FALSE(Copy.LoadFromFile(Dir.File("e.bin")));
}

TEST(Q7Msgs, ATextCatalogEditedInThe8BitCodePageReadsAsWritten)
{
    TTempFolder Dir;
    // The byte E9 followed by "e" is not valid UTF-8, so the file can only be read through the
    // 8-bit code page, where E9 is é. The literal is split after \xe9 because a hex escape takes
    // as many hex digits as follow, and would swallow the "e".
    WriteFile(Dir.File("edited.DUT"), "object TQ7Msgs\r\n  object TQ7Msg\r\n    Native = 'Ann\xe9" "e'\r\n"
                                          "    Translate = 'Year'\r\n  end\r\nend\r\n");
    TQ7Msgs Msgs(nullptr);
    ASSERT_TRUE(Msgs.LoadFromFile(Dir.File("edited.DUT")));
    EXPECT_EQ(Msgs.GetMessage(0)->Native(), "Ann\u00e9e");
}

TEST(Q7Msgs, LoadFailuresGiveFalse)
{
    TTempFolder Dir;
    WriteFile(Dir.File("broken.DUT"), "object TQ7Msgs\r\n  LangID = \r\nend\r\n");
    const char* Names[] = {"missing.DUT", "catalog.txt", "broken.DUT", "missing.DUK"};
    for (const char* Name : Names) {
        SCOPED_TRACE(Name);
        TQ7Msgs Msgs(nullptr);
        // The message is there to show that LoadFromFile empties the catalog even when the load
        // fails, whether the file is absent or its text is broken. LoadFromStreamEx behaves
        // differently and keeps earlier messages.
        TQ7Msg::CreateMsg(&Msgs, "avant", {});
        EXPECT_FALSE(Msgs.LoadFromFile(Dir.File(Name)));
        EXPECT_EQ(Msgs.Count(), 0);
        EXPECT_EQ(Msgs.FileName(), "");
    }
}

TEST(Q7Msgs, OnlyCatalogClassesAreCreatedFromACatalogFile)
{
    TUnitsScope Units({&UnitClasses});
    RegisterCatalogClasses();
    // Registering TComponent makes it known to the reader, so the refusal below cannot be put down
    // to an unknown class name.
    RegisterClass(&TComponent::ClassInfo);
    const std::string Intruder = "object TQ7Msgs\r\n"
                                 "  object TQ7Msg\r\n    Native = 'a'\r\n  end\r\n"
                                 "  object Other: TComponent\r\n  end\r\n"
                                 "end\r\n";
    // The plain reader would make the registered component...
    {
        TQ7Msgs Plain(nullptr);
        TMemoryStream Binary;
        // ReadComponent takes the binary form, so the text is converted first.
        Fill(Binary, ObjectTextToBinary(Intruder));
        ReadComponent(Binary, &Plain);
        EXPECT_NE(Plain.FindComponent("Other"), nullptr);
    }
    // ...the catalog refuses it.
    TTempFolder Dir;
    WriteFile(Dir.File("intruder.DUT"), Intruder);
    TQ7Msgs Msgs(nullptr);
    EXPECT_FALSE(Msgs.LoadFromFile(Dir.File("intruder.DUT")));
    EXPECT_EQ(Msgs.FindComponent("Other"), nullptr);
    TMemoryStream Stream;
    Fill(Stream, Intruder);
    // The same text through the stream entry point, which must apply the same limit on classes as
    // the file one.
    EXPECT_FALSE(Msgs.LoadFromStreamEx(Stream, true));
    // The registration is global and would leak into later tests. The checks above are EXPECT,
    // which carry on after a failure, so this line is still reached.
    UnRegisterClass(&TComponent::ClassInfo);
}

TEST(Q7Msgs, ACatalogHoldingAnotherCatalogIsRefused)
{
    const std::string Nested = "object TQ7Msgs\r\n"
                               "  object TQ7Msg\r\n    Native = 'a'\r\n    Translate = 'A'\r\n  end\r\n"
                               "  object TQ7Msgs\r\n"
                               "    object TQ7Msg\r\n      Native = 'm'\r\n      Translate = 'M'\r\n    end\r\n"
                               "  end\r\n"
                               "  object TQ7Msg\r\n    Native = 'z'\r\n    Translate = 'Z'\r\n  end\r\n"
                               "end\r\n";
    // The same, cut short after the inner catalog: the reading fails there.
    const std::string CutShort =
        Nested.substr(0, Nested.find("  object TQ7Msg\r\n    Native = 'z'")) + "  object TQ7Msg\r\n    Unknown = 1\r\n";
    TTempFolder Dir;
    WriteFile(Dir.File("nested.DUT"), Nested);
    WriteFile(Dir.File("cut.DUT"), CutShort);
    TQ7Msgs Msgs(nullptr);
    // The same catalog object takes both failures in turn. Message 'a' is read before the inner
    // catalog is met, so a count of 0 shows that what had been read is removed again.
    for (const char* Name : {"nested.DUT", "cut.DUT"}) {
        SCOPED_TRACE(Name);
        EXPECT_FALSE(Msgs.LoadFromFile(Dir.File(Name)));
        EXPECT_EQ(Msgs.Count(), 0);
    }
    // Read into a catalog with messages, only what was read goes.
    TQ7Msg::CreateMsg(&Msgs, "avant", {})->SetTranslate("before");
    TMemoryStream Stream;
    Fill(Stream, Nested);
    EXPECT_FALSE(Msgs.LoadFromStreamEx(Stream, true));
    EXPECT_EQ(Natives(Msgs), (std::vector<std::string>{"avant"}));
    // Looks up texts that were read and dropped, the one that stayed, and one that sorts after
    // them. A dropped message still reachable from the lookup order could fail here.
    for (const std::string Text : {"a", "m", "n", "z", "avant", "zz"}) {
        SCOPED_TRACE(Text);
        // Translate changes its argument, so it needs a string of its own rather than the loop's
        // constant.
        std::string S = Text;
        EXPECT_NO_THROW(Msgs.Translate(S));
    }
}

TEST(Q7Msgs, LargeCatalogsInAnyOrderArePutInOrder)
{
    constexpr int Count = 40000;
    std::vector<int> Order(Count);
    for (int I = 0; I < Count; ++I)
        Order[static_cast<std::size_t>(I)] = I;
    // The fixed seed gives mt19937 the same sequence on each run.
    std::shuffle(Order.begin(), Order.end(), std::mt19937(157));
    // Gives each index a different number, since 100003 is prime and larger than Count, and
    // scatters the text order: 1 gives 7919, while 13 gives 102947 % 100003 = 2944. The largest
    // product, 39999 * 7919, is about 317 million and fits an int; a much larger Count could
    // overflow it.
    const auto Native = [](int I) { return "Message " + std::to_string(I * 7919 % 100003); };
    std::string Text = "object TQ7Msgs\r\n";
    std::string Lines;
    for (const int I : Order) {
        Text += "  object TQ7Msg\r\n    Native = '" + Native(I) + "'\r\n    Translate = 'T" + std::to_string(I) +
                "'\r\n  end\r\n";
        // A record of the line format is four lines: native text, translation, comment and a
        // dashed separator.
        Lines += "MSGID  :" + Native(I) + "\r\nMSGSTR :T" + std::to_string(I) + "\r\nCOMMENT:\r\n----\r\n";
    }
    Text += "end\r\n";
    // In the line format a later message of the same text comes first.
    Lines += "MSGID  :Message 7919\r\nMSGSTR :later\r\nCOMMENT:\r\n----\r\n";
    TTempFolder Dir;
    WriteFile(Dir.File("large.DUT"), Text);
    WriteFile(Dir.File("large.DUK"), Lines);
    for (const char* Name : {"large.DUT", "large.DUK"}) {
        SCOPED_TRACE(Name);
        TQ7Msgs Msgs(nullptr);
        ASSERT_TRUE(Msgs.LoadFromFile(Dir.File(Name)));
        const std::vector<std::string> Read = Natives(Msgs);
        // Sorted means by CompareStr on the text, so "Message 10" comes before "Message 9". Equal
        // neighbours pass, which the repeated text in the DUK file needs.
        EXPECT_TRUE(std::is_sorted(Read.begin(), Read.end(),
                                   [](const std::string& A, const std::string& B) { return CompareStr(A, B) < 0; }));
        // Every 97th index is looked up, 413 of the 40000, which spreads the lookups over the
        // whole order.
        for (int I = 0; I < Count; I += 97) {
            std::string S = Native(I);
            ASSERT_TRUE(Msgs.Translate(S)) << Native(I);
            EXPECT_EQ(S, I == 1 && Name[6] == 'K' ? "later" : "T" + std::to_string(I));
        }
    }
}

TEST(Q7Msgs, ReadsTheLineFormat)
{
    TQ7Msgs Msgs(nullptr);
    ASSERT_TRUE(Msgs.LoadFromFile(FixturePath("catalog-lines.DUK")));
    ASSERT_EQ(Natives(Msgs), (std::vector<std::string>{"Abricot", "M\u00eame", "Z\u00e8bre"}));
    EXPECT_EQ(Msgs.GetMessage(0)->Translate(), "");
    // isTranslated is false for an empty translation and also, as the next message shows, for one
    // that equals its native text.
    EXPECT_FALSE(Msgs.GetMessage(0)->isTranslated());
    EXPECT_EQ(Msgs.GetMessage(1)->Translate(), "M\u00eame");
    EXPECT_FALSE(Msgs.GetMessage(1)->isTranslated());
    EXPECT_EQ(Msgs.GetMessage(2)->Translate(), "Zebra");
    EXPECT_TRUE(Msgs.GetMessage(2)->isTranslated());
    EXPECT_FALSE(Msgs.Version().empty());
}

TEST(Q7Msgs, MessagesTakeTheirPlaceInUtf16Order)
{
    TQ7Msgs Msgs(nullptr);
    EXPECT_EQ(Msgs.FindMsg("b", false), nullptr);
    TQ7Msg* FirstB = TQ7Msg::CreateMsg(&Msgs, "b", {});
    TQ7Msg::CreateMsg(&Msgs, "a", {});
    TQ7Msg::CreateMsg(&Msgs, "c", {});
    EXPECT_EQ(Natives(Msgs), (std::vector<std::string>{"a", "b", "c"}));
    TQ7Msg* SecondB = TQ7Msg::CreateMsg(&Msgs, "b", {});
    // A new message goes in front of those with the same text, so the second "b" takes index 1 and
    // pushes the first to 2.
    EXPECT_EQ(Msgs.GetMessage(1), SecondB);
    EXPECT_EQ(Msgs.GetMessage(2), FirstB);
    EXPECT_EQ(Msgs.Version().size(), 15u);

    // U+FF5E sorts after a supplementary character in UTF-16 code units,
    // before it in UTF-8 bytes.
    const std::string Wide = "\uff5e";
    const std::string Emoji = "\U0001F600";
    TQ7Msg::CreateMsg(&Msgs, Wide, {});
    TQ7Msg::CreateMsg(&Msgs, Emoji, {});
    EXPECT_EQ(Natives(Msgs), (std::vector<std::string>{"a", "b", "b", "c", Emoji, Wide}));
    for (const std::string& S : {std::string("a"), std::string("c"), Emoji, Wide}) {
        SCOPED_TRACE(S);
        ASSERT_NE(Msgs.FindMsg(S, false), nullptr);
        EXPECT_EQ(Msgs.FindMsg(S, false)->Native(), S);
    }
    // Ignoring case finds only what sits at the text's own place.
    EXPECT_EQ(Msgs.FindMsg("A", false), nullptr);
    // "A" sorts before "a", so its own place is index 0, where "a" matches once case is ignored.
    // "B" also sorts before "a" and lands on the same index, where the text does not match, so it
    // is not found although "b" exists.
    EXPECT_EQ(Msgs.FindMsg("A", true), Msgs.GetMessage(0));
    EXPECT_EQ(Msgs.FindMsg("B", true), nullptr);
    EXPECT_EQ(Msgs.FindMsg("bb", false), nullptr);

    // Deleting a message directly also takes it out of its catalog, and the remaining ones keep
    // their order.
    delete FirstB;
    EXPECT_EQ(Natives(Msgs), (std::vector<std::string>{"a", "b", "c", Emoji, Wide}));
}

// The messages stand in the stream as c, a, b. Loading must sort them before any lookup, because
// the search goes by position and could otherwise miss a text that is present.
TEST(Q7Msgs, ACatalogReadOutOfOrderIsPutInOrder)
{
    const std::string Text = "object TQ7Msgs\r\n"
                             "  object TQ7Msg\r\n    Native = 'c'\r\n    Translate = 'C'\r\n  end\r\n"
                             "  object TQ7Msg\r\n    Native = 'a'\r\n    Translate = 'A'\r\n  end\r\n"
                             "  object TQ7Msg\r\n    Native = 'b'\r\n    Translate = 'B'\r\n  end\r\n"
                             "end\r\n";
    TQ7Msgs Msgs(nullptr);
    TMemoryStream Stream;
    Fill(Stream, Text);
    ASSERT_TRUE(Msgs.LoadFromStream(Stream));
    EXPECT_EQ(Natives(Msgs), (std::vector<std::string>{"a", "b", "c"}));
    std::string S = "a";
    EXPECT_TRUE(Msgs.Translate(S));
    EXPECT_EQ(S, "A");
}

TEST(Q7Msgs, TranslateTrimsAndSkipsEmptyTranslations)
{
    TQ7Msgs Msgs(nullptr);
    // Translate works in place, and trims the text even when it finds nothing and returns false.
    std::string Miss = "  rien  ";
    EXPECT_FALSE(Msgs.Translate(Miss));
    EXPECT_EQ(Miss, "rien");

    TQ7Msg::CreateMsg(&Msgs, "Bonjour", {})->SetTranslate("Hello");
    TQ7Msg::CreateMsg(&Msgs, "Vide", {})->SetTranslate("");
    // The whole trimmed text must match, with its case, so a longer sentence that starts with a
    // known message is a miss. An empty translation counts as not found and leaves the native text
    // in place.
    const struct { const char* Text; bool Found; const char* Result; } Cases[] = {
        {"\t Bonjour \r\n", true, "Hello"},
        {"bonjour", false, "bonjour"},
        {"  BONJOUR ", false, "BONJOUR"},
        {"Vide", false, "Vide"},
        {" Bonjour tout le monde", false, "Bonjour tout le monde"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        std::string S = C.Text;
        EXPECT_EQ(Msgs.Translate(S), C.Found);
        EXPECT_EQ(S, C.Result);
    }
}

TEST(Q7Msg, AttributeRules)
{
    TQ7Msgs Msgs(nullptr);
    TQ7Msg* Msg = TQ7Msg::CreateMsg(&Msgs, "texte", {});
    // The cases run in order on one message and build on each other. maToConfirm is dropped unless
    // maDone comes with it, and maItem stays once set, so a case placed after {maItem} has to
    // expect it too.
    const struct { TMsgAttributes Set, Stored; } Cases[] = {
        {{maToConfirm}, {}},
        {{maDone, maToConfirm}, {maDone, maToConfirm}},
        {{maLocked, maDone}, {maLocked, maDone}},
        {{maItem}, {maItem}},
        {{maDone}, {maDone, maItem}},  // an item stays an item
    };
    for (const auto& C : Cases) {
        Msg->SetAttributes(C.Set);
        EXPECT_EQ(Msg->Attributes(), C.Stored);
        EXPECT_EQ(Msg->Locked(), C.Set.Contains(maLocked));
    }
    Msg->SetAttributes({maDone, maMarked});
    // Item is listed although it was not set just above, because it stays from the earlier cases.
    EXPECT_EQ(Msg->Hint(), "Translated,Marked,Item");
    Msg->SetLocked(true);
    EXPECT_TRUE(Msg->Attributes().Contains(maLocked));
    // One locked message is enough for the catalog to report that it cannot be deleted.
    EXPECT_FALSE(Msgs.CanDelete());

    // The flag is cleared first, so that it can only come back through the message passing its own
    // change on to its catalog.
    Msgs.SetModified(false);
    Msg->SetModified(true);
    EXPECT_TRUE(Msgs.Modified());
}

TEST(Q7Msg, TextHelpers)
{
    // CR LF, LF CR and a lone CR each become a single <cr>, while a lone LF stays. Text that
    // starts as RTF is returned untouched, line breaks included.
    const struct { const char* Text, *Editable; } Edits[] = {
        {"a\r\nb", "a<cr>b"}, {"a\n\rb", "a<cr>b"}, {"a\rb", "a<cr>b"}, {"a\nb", "a\nb"}, {"{\\rtf1 a\r\n}", "{\\rtf1 a\r\n}"}};
    for (const auto& E : Edits) {
        SCOPED_TRACE(E.Text);
        EXPECT_EQ(TQ7Msg::Text2EditableText(E.Text), E.Editable);
    }
    // Going back, the bare line feed is dropped and <cr> becomes CR LF, so a line feed in the
    // edited text adds no line of its own.
    EXPECT_EQ(TQ7Msg::EditableText2Text("a\n<cr>b"), "a\r\nb");

    TQ7Msg Msg(nullptr);
    // A text of one letter counts no words, and a run of spaces does not add an empty one.
    const struct { const char* Native; int Words; } Counts[] = {{"ab cd", 2}, {"a", 0}, {"ab", 1}, {"ab  cd ef", 3}};
    for (const auto& C : Counts) {
        SCOPED_TRACE(C.Native);
        Msg.SetNative(C.Native);
        EXPECT_EQ(Msg.WordCount(), C.Words);
    }

    TSourceOfMessage Source;
    Source.SetAsString("proj;src");
    EXPECT_EQ(Source.AsString(), "PROJ;SRC;");
    // Parts that are left out stay empty but keep their separators, so the text has two semicolons
    // even when just the first part is given.
    Source.SetAsString("proj");
    EXPECT_EQ(Source.AsString(), "PROJ;;");
}

TEST(Q7Msgs, ChangeLangIDRewritesTheStream)
{
    TMemoryStream Stream;
    Fill(Stream, ReadFixture("catalog.DUT"), 100);
    // Works on the stream itself, without a catalog object. The messages must come through
    // unchanged, which the count and the first translation check after reloading.
    TQ7Msgs::ChangeLangID(Stream, 1031);
    TQ7Msgs Msgs(nullptr);
    Stream.SetPosition(0);
    ASSERT_TRUE(Msgs.LoadFromStream(Stream));
    EXPECT_EQ(Msgs.LangID(), 1031);
    EXPECT_EQ(Msgs.Count(), 5);
    EXPECT_EQ(Msgs.GetMessage(0)->Translate(), "Hello");
}

TEST(Q7Msgs, GetMessageChecksIndexAndClass)
{
    TQ7Msgs Msgs(nullptr);
    TQ7Msg::CreateMsg(&Msgs, "a", {});
    try {
        Msgs.GetMessage(1);
        ADD_FAILURE() << "no exception";
    } catch (const EListError& E) {
        EXPECT_EQ(E.Message(), "List index out of bounds (1)");
    }
    // Owned by the catalog, which frees it. It takes index 1, so the call that was out of range
    // before now finds a component that is not a message, and fails on the cast instead.
    new TComponent(&Msgs);
    try {
        Msgs.GetMessage(1);
        ADD_FAILURE() << "no exception";
    } catch (const EInvalidCast& E) {
        EXPECT_EQ(E.Message(), "Invalid class typecast");
    }
}

} // namespace

/*
 * Builds or parses small XML-RPC documents, uses them through their typed elements, and compares
 * the values, the XML text and the JSON text with what is expected. Most tests go through the same
 * helpers: Parsed or New makes a document, Body gives its XML without the declaration,
 * ExpectValidJson asks another parser. For dates and converted replies Python is run as a second
 * opinion and must answer one line per case, in order. Calling Params mends a document and drops a
 * fault, so errors and JSON are read before it. Time zone, reply budget and error page hook are
 * set only for the tests that need them.
 */
#include "xmlrpcprs.h"

#include "rpctestutil.h"

#include "xmldocstore.h"
#include "xmldocument.h"

#include "datetime.h"
#include "format.h"
#include "strlists.h"

#include "peer.h"
#include "tzscope.h"

#include <gtest/gtest.h>

#include <utility>
#include <nlohmann/json.hpp>

#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The same message stands for a missing key, an index out of range and a value nested wrongly, so
// a test that expects it cannot tell these cases apart.
const char* const FormatError = "Format de requ\xC3\xAAte XML-RPC incorrect";

// The document class decides which element classes the parser makes, so one text can be read as a
// call, as a reply or as plain XML. Text the parser cannot read raises from here.
template <class TDoc>
TxmlPtr<TDoc> Parsed(std::string_view Xml)
{
    TxmlPtr<TDoc> Doc(new TDoc(nullptr));
    LoadfromString(*Doc, Xml);
    return Doc;
}

// A reply whose one parameter is a dateTime.iso8601 holding Text.
TxmlPtr<TXmlRpcResult> DateReply(std::string_view Text)
{
    // Text is put between the tags without escaping, so it must not hold a less-than sign or an
    // ampersand. The quotes around the T of our own date form are allowed in element text.
    return Parsed<TXmlRpcResult>("<methodResponse><params><param><value><dateTime.iso8601>" + std::string(Text) +
                                 "</dateTime.iso8601></value></param></params></methodResponse>");
}

template <class TDoc>
TxmlPtr<TDoc> New()
{
    return TxmlPtr<TDoc>(new TDoc(nullptr));
}

// The document's XML text without its declaration.
std::string Body(TxmlDocument& Doc)
{
    // Saving may put a declaration and line ends before the root. Both are cut off, so expected
    // texts can start at the root; a document without any element gives an empty text.
    std::string Text = SaveToString(Doc);
    if (Text.starts_with("<?xml"))
        Text.erase(0, Text.find("?>") + 2);
    while (!Text.empty() && (Text.front() == '\r' || Text.front() == '\n'))
        Text.erase(0, 1);
    return Text;
}

// An independent parser decides whether a text is JSON.
void ExpectValidJson(const std::string& Text)
{
    EXPECT_TRUE(nlohmann::json::accept(Text)) << "not JSON: " << Text;
}

TxmlRpcStruct* ResultStruct(TXmlRpcResult& Doc)
{
    // Usable once per document: a reply takes a single result, and a second value added to its
    // params raises.
    return Doc.Params()->AddStruct();
}

// ---------------------------------------------------------------- elements and values

TEST(XmlRpcDocument, ChoosesTheElementClassByTagIgnoringCase)
{
    // The tags are spelled in mixed capitals on purpose. The last two, SIDC and i4, have no class
    // of their own and fall back to the plain TxmlRpcItem, so an i4 is not an integer item here.
    const struct { const char* Tag; TClass Class; } Cases[] = {
        {"int", &TxmlRpcIntItem::ClassInfo},          {"DOUBLE", &TxmlRpcDoubleItem::ClassInfo},
        {"boolean", &TxmlRpcBooleanItem::ClassInfo},  {"String", &TxmlRpcStringItem::ClassInfo},
        {"datetime.ISO8601", &TxmlRpcDateTimeItem::ClassInfo}, {"base64", &TxmlRpcBase64Item::ClassInfo},
        {"struct", &TxmlRpcStruct::ClassInfo},        {"array", &TxmlRpcArray::ClassInfo},
        {"value", &TxmlRpcValueItem::ClassInfo},      {"member", &TxmlRpcMemberItem::ClassInfo},
        {"name", &TxmlRpcNameItem::ClassInfo},        {"data", &TxmlRpcDataItem::ClassInfo},
        {"methodcall", &TxmlRpcMethodCall::ClassInfo}, {"methodName", &TxmlRpcMethodName::ClassInfo},
        {"params", &TxmlRpcParams::ClassInfo},        {"param", &TxmlRpcParamItem::ClassInfo},
        {"METHODRESPONSE", &TxmlRpcMethodResponse::ClassInfo}, {"fault", &TxmlRpcFault::ClassInfo},
        {"SIDC", &TxmlRpcItem::ClassInfo},            {"i4", &TxmlRpcItem::ClassInfo},
    };
    auto Doc = New<TXmlRpcDocument>();
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Tag);
        EXPECT_EQ(Doc->GetItemClass(C.Tag), C.Class);
    }
    // The parser asks the same table.
    auto Parsed = ::Parsed<TXmlRpcDocument>("<methodResponse><Params/><SIDC/></methodResponse>");
    EXPECT_EQ(Parsed->Items(0)->ClassType(), &TxmlRpcMethodResponse::ClassInfo);
    EXPECT_EQ(Parsed->Items(0)->Items(0)->ClassType(), &TxmlRpcParams::ClassInfo);
    EXPECT_EQ(Parsed->Items(0)->Items(1)->ClassType(), &TxmlRpcItem::ClassInfo);
    // The text has no declaration, so this is the encoding a document takes by default.
    EXPECT_EQ(Parsed->Encoding(), "utf-8");
}

TEST(XmlRpcStruct, AddsByExactKeyAndReadsIgnoringCase)
{
    auto Doc = New<TXmlRpcCall>();
    TxmlRpcStruct* S = Doc->Params()->AddStruct();
    S->AddString("a", "x");
    // The second add under the same key replaces the member, type included: one member is left and
    // it is an integer.
    S->AddInt("a", 5);
    ASSERT_EQ(S->NamesCount(), 1);
    EXPECT_EQ(S->FindValue("a")->ClassType(), &TxmlRpcIntItem::ClassInfo);
    EXPECT_EQ(S->GetValuesAsString("a"), "5");
    // Adding compares keys exactly, so A becomes a second member beside a. Reading ignores case,
    // so A then still finds the first of the two and gives 5.
    S->AddString("A", "y");
    EXPECT_EQ(S->NamesCount(), 2);
    EXPECT_EQ(S->GetNames(0), "a");
    EXPECT_EQ(S->GetNames(1), "A");
    // An index past the last member gives an empty name and does not raise.
    EXPECT_EQ(S->GetNames(2), "");
    EXPECT_EQ(S->FindValue("a")->AsVariant().AsInteger(), 5);
    EXPECT_EQ(S->GetValuesAsString("A"), "5");  // the first whose name matches
    EXPECT_EQ(S->FindValue("b"), nullptr);
    EXPECT_EQ(S->GetValuesAsString("b"), "");
    // GetValue is the strict one: for a missing key FindValue gives null and GetValuesAsString an
    // empty text, but this raises.
    ExpectRaises([&] { S->GetValue("b"); }, "Exception", FormatError);
    // Removal also takes the first name that matches ignoring case: asking for A removes a, and
    // the member that stays is the one spelled A.
    S->RemoveValue("A");
    ASSERT_EQ(S->NamesCount(), 1);
    EXPECT_EQ(S->GetNames(0), "A");
    EXPECT_FALSE(S->isEmpty());
    EXPECT_EQ(Body(*Doc), "<methodCall><params><param><value><struct><member><name>A</name><value>"
                          "<string>y</string></value></member></struct></value></param></params></methodCall>");
}

TEST(XmlRpcStruct, ReadsValuesAsIntegersAndBooleansSwallowingFailures)
{
    auto Doc = New<TXmlRpcCall>();
    TxmlRpcStruct* S = Doc->Params()->AddStruct();
    S->AddString("n", "12");
    S->AddString("bad", "abc");
    S->AddBoolean("yes", true);
    S->AddString("true", "true");
    EXPECT_EQ(S->GetValuesAsInteger("n"), 12);
    // A text that is no number and a missing member both read as 0, so this reader cannot tell
    // them from a real 0; use FindValue where that matters.
    EXPECT_EQ(S->GetValuesAsInteger("bad"), 0);
    EXPECT_EQ(S->GetValuesAsInteger("missing"), 0);
    EXPECT_TRUE(S->GetValuesAsBoolean("yes"));
    // The two readers differ on the text true: the struct's reader gives false for it, while the
    // item's own AsBoolean, checked next, gives true.
    EXPECT_FALSE(S->GetValuesAsBoolean("true"));
    EXPECT_TRUE(S->FindValue("true")->AsBoolean());
    EXPECT_FALSE(S->GetValuesAsBoolean("missing"));
}

TEST(XmlRpcValues, WritesAndReadsTheTextForms)
{
    // A whole number gets ".0" so that it still reads as a double, but not in exponent form, since
    // 1E20.0 is not a number. Currency counts ten-thousandths, so 120000 units are 12.0. The
    // date's 600 milliseconds are dropped, not rounded up: second 7 stays 07.
    const struct { const char* Name; std::string Text, Expected; } Cases[] = {
        {"double 3", TXMLRPCHelper::DoubleToString(3), "3.0"},
        {"double 2.5", TXMLRPCHelper::DoubleToString(2.5), "2.5"},
        {"double -4", TXMLRPCHelper::DoubleToString(-4), "-4.0"},
        {"double 1e20", TXMLRPCHelper::DoubleToString(1e20), "1E20"},
        {"double 1e-5", TXMLRPCHelper::DoubleToString(1e-5), "1E-5"},
        {"currency 12", TXMLRPCHelper::CurrencyToString(Currency::FromUnits(120000)), "12.0"},
        {"currency 12.5", TXMLRPCHelper::CurrencyToString(Currency::FromUnits(125000)), "12.5"},
        {"date-time", TXMLRPCHelper::DateTimeToString(EncodeDate(2026, 12, 4) + EncodeTime(9, 5, 7, 600)),
         "20261204\"T\"09:05:07"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(C.Text, C.Expected);
    }
    // Every written number reads back through the JSON number reader.
    for (double V : {3.0, 2.5, 1e20, 1e-5, -1.5e300})
        ExpectValidJson(TXMLRPCHelper::DoubleToString(V));

    auto Doc = New<TXmlRpcCall>();
    TxmlRpcParams* P = Doc->Params();
    EXPECT_EQ(P->AddDouble(3)->Text(), "3.0");
    EXPECT_EQ(P->AddDouble(2.5)->AsVariant().AsDouble(), 2.5);
    EXPECT_EQ(P->AddInt(-7)->AsVariant().VarType(), varInteger);
    EXPECT_EQ(P->AddBoolean(false)->Text(), "0");
    EXPECT_EQ(P->AddBase64()->Text(), "");
    // Five values were added: two doubles, an integer, a boolean and a base64. The integer came
    // third, so it is at index 2.
    EXPECT_EQ(P->ValueCount(), 5);
    EXPECT_EQ(P->GetValue(2)->AsVariant().AsInteger(), -7);
}

TEST(XmlRpcValues, ReadsTheNineteenAndTheSeventeenCharacterDateTimes)
{
    const TDateTime When = EncodeDate(2026, 12, 14) + EncodeTime(13, 30, 5, 0);
    auto Doc = New<TXmlRpcCall>();
    // The 400 milliseconds have no place in the text form, so the value read back equals When
    // without them.
    TxmlRpcDateTimeItem* Item = Doc->Params()->AddDateTime(When + EncodeTime(0, 0, 0, 400));
    EXPECT_EQ(Item->Text(), "20261214\"T\"13:30:05");
    EXPECT_EQ(Item->AsVariant().VarType(), varDate);
    EXPECT_EQ(Item->AsVariant().AsDate(), When);
    // A Value of 0 marks a text that must be refused. The quoted form has 8 + 3 + 8 = 19
    // characters and the plain one 17; fields out of range are refused in both.
    const struct { const char* Text; TDateTime Value; } Cases[] = {
        {"20261214\"T\"13:30:05", When},
        // The plain form of other peers.
        {"20261214T13:30:05", When},
        {"20261214 13:30:05", 0},
        {"20261214T13-30-05", 0},
        {"20261214T13:30:5", 0},
        {"20261314T13:30:05", 0},
        {"20261314\"T\"13:30:05", 0},
        {"20261214\"T\"25:30:05", 0},
        {"2026121x\"T\"13:30:05", 0},
        {"", 0},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        EXPECT_EQ(TXMLRPCHelper::StringToDateTime(C.Text), C.Value);
        // StringToDateTime gives 0 for an unreadable text, and 0 is also a date. The Try form
        // tells them apart by its result and leaves the variable alone, so -1 must survive a
        // refusal.
        TDateTime Read = -1;
        EXPECT_EQ(TXMLRPCHelper::TryStringToDateTime(C.Text, Read), C.Value != 0);
        EXPECT_EQ(Read, C.Value != 0 ? C.Value : -1);
    }
}

// A reply's date that reads as no date is refused, as a value and as JSON,
// rather than passed on as 1899-12-30.
TEST(XmlRpcValues, ADateTimeThatIsNoDateIsRefused)
{
    // An empty text, a text that is no date, 29 February in a year without one, hour 24, and the
    // form with dashes, which neither reader accepts.
    for (const char* Text : {"", "x", "20230229T10:00:00", "19980717T24:08:55", "1998-07-17T14:08:55"}) {
        SCOPED_TRACE(Text);
        auto Doc = DateReply(Text);
        try {
            (void)Doc->Params()->GetValue(0)->AsVariant();
            ADD_FAILURE() << "no exception";
        } catch (const Exception& E) {
            EXPECT_EQ(E.Message(), FormatError);
        }
        try {
            (void)Doc->JSONText({}, true);
            ADD_FAILURE() << "no exception";
        } catch (const Exception& E) {
            // The value's refusal carries only the general format message; the one from JSON names
            // the element and quotes the text, so that the bad date can be found in a long reply.
            EXPECT_EQ(E.Message(),
                      std::string("Le document XML-RPC ne peut pas s'écrire en JSON : <dateTime.iso8601> contient ") +
                          Text + ", qui ne se lit pas comme une date.");
        }
    }
}

namespace {

// Dates are compared as text down to the second, in the shape the Python script prints, so tiny
// differences in the fraction of a TDateTime do not count.
std::string Fields(TDateTime Value)
{
    int Year, Month, Day, Hour, Min, Sec, MSec;
    DecodeDate(Value, Year, Month, Day);
    DecodeTime(Value, Hour, Min, Sec, MSec);
    return Format("%.4d-%.2d-%.2d %.2d:%.2d:%.2d", {Year, Month, Day, Hour, Min, Sec});
}

// Python's xmlrpc.client: "write" prints the dateTime.iso8601 text dumps
// gives each "y,m,d,h,n,s"; "read" prints the date loads reads from each
// text, or "refused".
std::vector<std::string> PythonXmlRpc(const std::string& Mode, const std::vector<std::string>& Args)
{
    // The mode is the script's first argument and the values follow it. All values go to one
    // Python process, and its lines come back in the order of the arguments, which lets callers
    // match them by index.
    std::vector<std::string> All{Mode};
    All.insert(All.end(), Args.begin(), Args.end());
    return PythonLines(
        "import sys, re, datetime as d, xmlrpc.client as x\n"
        "for a in sys.argv[2:]:\n"
        "    if sys.argv[1] == 'write':\n"
        "        v = d.datetime(*map(int, a.split(',')))\n"
        "        print(re.search(r'<dateTime.iso8601>(.*?)</dateTime.iso8601>', x.dumps((v,))).group(1))\n"
        "        continue\n"
        "    try:\n"
        "        (v,), _ = x.loads('<methodResponse><params><param><value><dateTime.iso8601>' + a +\n"
        "                          '</dateTime.iso8601></value></param></params></methodResponse>',\n"
        "                          use_builtin_types=True)\n"
        "    except ValueError:\n"
        "        print('refused'); continue\n"
        "    print(f'{v.year:04d}-{v.month:02d}-{v.day:02d} {v.hour:02d}:{v.minute:02d}:{v.second:02d}')\n",
        All);
}

} // namespace

// Random dates both ways beside Python's xmlrpc.client: what it writes reads
// here as the same date, our text is its text but for the quoted T, and
// texts with fields in and out of range (in either form) read or are
// refused as it reads or refuses them.
TEST(XmlRpcValues, DateTimesAsPythonsXmlrpcClientReadsAndWritesThem)
{
    // The zone is pinned so that the outcome does not depend on the machine's own.
    const TTimeZone Zone("UTC");
    // The seed is printed with each case so that a failure can be run again. The distribution's
    // values may differ between standard libraries, so the same seed need not give the same dates
    // everywhere.
    constexpr unsigned Seed = 165;
    std::mt19937 Random(Seed);
    const auto Pick = [&Random](int Low, int High) { return std::uniform_int_distribution<int>(Low, High)(Random); };
    const auto Chance = [&Pick](int Percent) { return Pick(1, 100) <= Percent; };

    std::vector<std::string> Values;
    std::vector<TDateTime> Expected;
    for (int I = 0; I < 200; ++I) {
        // Four years in five fall in the usual range; the others are spread over all the years
        // Python's datetime can hold.
        const int Year = Chance(80) ? Pick(1900, 2100) : Pick(1, 9999);
        const int Month = Pick(1, 12);
        const int Day = Pick(1, DaysInAMonth(Year, Month));
        const int Hour = Pick(0, 23), Min = Pick(0, 59), Sec = Pick(0, 59);
        Values.push_back(Format("%d,%d,%d,%d,%d,%d", {Year, Month, Day, Hour, Min, Sec}));
        const TDateTime Date = EncodeDate(Year, Month, Day), Time = EncodeTime(Hour, Min, Sec, 0);
        // Before 1899-12-30 the day number is negative, and the time of day still counts away from
        // zero: 06:00 on day -2 is -2.25, not -1.75. Adding the time there would give a moment of
        // another day.
        Expected.push_back(Date < 0 ? Date - Time : Date + Time);
    }
    const std::vector<std::string> Written = PythonXmlRpc("write", Values);
    ASSERT_EQ(Written.size(), Values.size());
    for (std::size_t I = 0; I < Values.size(); ++I) {
        SCOPED_TRACE("seed " + std::to_string(Seed) + ": " + Written[I]);
        auto Doc = DateReply(Written[I]);
        EXPECT_EQ(Fields(Doc->Params()->GetValue(0)->AsVariant().AsDate()), Fields(Expected[I]));
        std::string Ours = TXMLRPCHelper::DateTimeToString(Expected[I]);
        EXPECT_EQ(Ours.size(), 19u);
        // Removes the quotes around the T to get Python's form. In 20261214"T"13:30:05 they are at
        // 8 and 10; the later one goes first so that the earlier one keeps its place.
        Ours.erase(10, 1).erase(8, 1);
        EXPECT_EQ(Ours, Written[I]);
    }

    // Fixed texts come before the random ones so that each of these is tried whatever the seed:
    // both forms, a day that does not exist, an empty text, hour 24, a missing T and a letter
    // among the seconds.
    std::vector<std::string> Texts = {"19980717T14:08:55", "19980717\"T\"14:08:55", "20230229T10:00:00", "",
                                      "19980717T24:08:55", "1998071714:08:55", "19980717T14:08:5x"};
    const auto Two = [](int V) { return Format("%.2d", {V}); };
    for (int I = 0; I < 200; ++I) {
        const int Year = Chance(80) ? Pick(1900, 2100) : Pick(0, 9999);
        const int Month = Chance(92) ? Pick(1, 12) : (Chance(50) ? 0 : 13);
        // About 70 in 100 days exist in every month, 27 are 29 to 31 and may not exist in the
        // month drawn, and 3 are 0 or 32.
        const int Day = Chance(70) ? Pick(1, 28) : Chance(90) ? Pick(29, 31) : (Chance(50) ? 0 : 32);
        const std::string T = Chance(20) ? "\"T\"" : "T";
        std::string Text = Format("%.4d", {Year}) + Two(Month) + Two(Day) + T +
                           Two(Chance(95) ? Pick(0, 23) : Pick(24, 25)) + ":" + Two(Chance(96) ? Pick(0, 59) : 60) +
                           ":" + Two(Chance(96) ? Pick(0, 59) : 60);
        // Now and then one digit of the date becomes a letter; positions 0 to 7 are the year,
        // month and day in both forms.
        if (Chance(4))
            Text[static_cast<std::size_t>(Pick(0, 7))] = 'x';
        Texts.push_back(Text);
    }
    // Python judges the plain form of our own.
    std::vector<std::string> Plain;
    for (std::string Text : Texts) {
        // Only the quoted form is 19 characters long, so the length is enough to pick the texts to
        // strip. The loop works on copies, and Texts keeps the quoted form for our own reader.
        if (Text.size() == 19)
            Text.erase(10, 1).erase(8, 1);
        Plain.push_back(Text);
    }
    const std::vector<std::string> Read = PythonXmlRpc("read", Plain);
    ASSERT_EQ(Read.size(), Texts.size());
    for (std::size_t I = 0; I < Texts.size(); ++I) {
        SCOPED_TRACE("seed " + std::to_string(Seed) + ": " + Texts[I]);
        auto Doc = DateReply(Texts[I]);
        std::string Ours;
        try {
            Ours = Fields(Doc->Params()->GetValue(0)->AsVariant().AsDate());
        } catch (const Exception&) {
            // The same word the script prints, so a single comparison covers both the dates read
            // and the refusals.
            Ours = "refused";
        }
        EXPECT_EQ(Ours, Read[I]);
    }
}

TEST(XmlRpcValues, AnUnknownTagIsAPlainItemWithAnEmptyVariant)
{
    auto Doc = Parsed<TXmlRpcResult>(
        "<methodResponse><params><param><value><struct><member><name>SIDC</name><value><SIDC> chiffre </SIDC>"
        "</value></member></struct></value></param></params></methodResponse>");
    ASSERT_FALSE(Doc->IsError());
    const auto* S = dynamic_cast<TxmlRpcStruct*>(Doc->Params()->GetValue(0));
    ASSERT_NE(S, nullptr);
    const TxmlRpcItem* Item = S->FindValue("sidc");
    ASSERT_NE(Item, nullptr);
    EXPECT_EQ(Item->ClassType(), &TxmlRpcItem::ClassInfo);
    EXPECT_EQ(Item->AsVariant().VarType(), varUString);
    // The variant of an element with an unknown tag is an empty string, so its content cannot be
    // had that way. The struct's text reader, below, gives it with the spaces around it removed.
    EXPECT_EQ(Item->AsVariant().AsString(), "");
    EXPECT_EQ(S->GetValuesAsString("SIDC"), "chiffre");
    // Its value holds no typed element: the JSON carries the text as a string.
    EXPECT_EQ(Doc->JSONText({}, true), "{\"SIDC\" : \"chiffre\"}");
}

TEST(XmlRpcArray, HoldsItsValuesInItsDataChild)
{
    auto Doc = New<TXmlRpcCall>();
    TxmlRpcArray* A = Doc->Params()->AddArray();
    EXPECT_EQ(A->ValueCount(), 0);
    A->AddInt(1);
    A->AddString("deux");
    A->AddBoolean(true);
    EXPECT_EQ(A->ValueCount(), 3);
    TStringList List;
    // An old entry is put in the list to show that SaveToStrings replaces what is there: the count
    // afterwards is 3, not 4.
    List.Add("old");
    A->SaveToStrings(List);
    EXPECT_EQ(List.Count(), 3);
    EXPECT_EQ(List.Strings(1), "deux");
    A->DeleteLastItem();
    EXPECT_EQ(A->ValueCount(), 2);
    // Two values are left, so valid indexes are 0 and 1; the ones just outside both ends are
    // tried.
    for (int Index : {-1, 2})
        ExpectRaises([&] { A->GetValue(Index); }, "Exception", FormatError);
    EXPECT_EQ(Body(*Doc), "<methodCall><params><param><value><array><data><value><int>1</int></value>"
                          "<value><string>deux</string></value></data></array></value></param></params></methodCall>");
    // A freed data child is not reused: a new one takes the place of everything.
    A->Items(0)->Free();
    A->AddInt(9);
    EXPECT_EQ(A->ValueCount(), 1);
}

TEST(XmlRpcArray, RefusesMalformedValueNesting)
{
    // The first value is empty and the second holds two typed elements; neither can give one item.
    // Reading by index is stricter than JSONText, which writes an empty value as an empty string.
    auto Doc = Parsed<TXmlRpcResult>(
        "<methodResponse><params><param><value><array><data><value/><value><int>1</int><int>2</int></value>"
        "</data></array></value></param></params></methodResponse>");
    auto* A = dynamic_cast<TxmlRpcArray*>(Doc->Params()->GetValue(0));
    ASSERT_NE(A, nullptr);
    ExpectRaises([&] { A->GetValue(0); }, "Exception", FormatError);
    ExpectRaises([&] { A->GetValue(1); }, "Exception", FormatError);

    auto Empty = Parsed<TXmlRpcResult>("<methodResponse><params><param/></params></methodResponse>");
    // Index 0 is a param without a value and index 1 does not exist; the two give the same error.
    ExpectRaises([&] { Empty->Params()->GetValue(0); }, "Exception", FormatError);
    ExpectRaises([&] { Empty->Params()->GetValue(1); }, "Exception", FormatError);
}

// ---------------------------------------------------------------- results and faults

TEST(XmlRpcResult, AnEmptyResponseIsAnErrorWithoutMessage)
{
    auto Doc = Parsed<TXmlRpcResult>("<methodResponse/>");
    EXPECT_TRUE(Doc->IsError());
    // An empty response is an error without any fault in it: its code is -1 and its message is
    // empty, and neither call raises.
    EXPECT_EQ(Doc->ErrorCode(), -1);
    EXPECT_EQ(Doc->ErrorMessage(), "");

    auto Fresh = New<TXmlRpcResult>();
    EXPECT_TRUE(Fresh->IsError());
    // The root was made by asking IsError: a new document has no element until it is first used as
    // a reply.
    EXPECT_EQ(Body(*Fresh), "<methodResponse/>");
}

TEST(XmlRpcReplies, AReplyCutInsideItsRootIsRefused)
{
    const std::string Reply = "<?xml version=\"1.0\"?><methodResponse><params><param><value><struct><member>"
                              "<name>society</name><value><string>Dupont SA</string></value></member>"
                              "</struct></value></param></params></methodResponse>";
    // An empty Failure means the reply is whole. The others name the innermost element still open:
    // a cut before "ont SA" leaves Dup inside string, and a cut before the last end tag leaves
    // just the root open.
    const struct { std::string Text, Failure;
    } Cases[] = {
        {Reply, ""},
        {Reply.substr(0, Reply.find("ont SA")),
         "Réponse incomplète : le document se termine à l'intérieur de <string>."},
        {Reply.substr(0, Reply.find("</methodResponse>")),
         "Réponse incomplète : le document se termine à l'intérieur de <methodResponse>."},
        {"<result status=\"0\"><society>Dup",
         "Réponse incomplète : le document se termine à l'intérieur de <society>."},
        {"<result status=\"3\"><error>Session inconnue</error></result>", ""},
        {"<?xml version=\"1.0\" encoding=\"utf-8\"?>", "Réponse incomplète : le document n'a pas d'élément racine."},
        {"", "Réponse incomplète : le document n'a pas d'élément racine."},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        // The parser's end of input stays lenient: the cut text loads.
        const auto Result = Parsed<TXmlRpcResult>(C.Text);
        const auto Plain = Parsed<TxmlDocument>(C.Text);
        // The check works on any document, so each text is tried as an XML-RPC reply and as plain
        // XML, with the same message expected.
        for (const TxmlDocument* Doc : {static_cast<const TxmlDocument*>(Result.get()), static_cast<const TxmlDocument*>(Plain.get())}) {
            try {
                CheckReplyComplete(*Doc);
                // Together with the handler below this covers both ways out: a cut text that
                // raises nothing fails here, and a whole one that raises fails on the message.
                EXPECT_EQ(C.Failure, "");
            } catch (const Exception& E) {
                EXPECT_EQ(E.Message(), C.Failure);
            }
        }
    }
}

TEST(XmlRpcResult, EncodesAnErrorAndReadsItBack)
{
    auto Doc = Parsed<TXmlRpcResult>("<methodResponse><params/></methodResponse>");
    EXPECT_FALSE(Doc->IsError());
    // Makes sure the params element has been handed out before EncodeError has to replace it. The
    // XML below shows that a reply holds either the params or the fault.
    Doc->Params();
    Doc->EncodeError(3, "XML-RPC: Le service n'est pas disponible.");
    EXPECT_TRUE(Doc->IsError());
    EXPECT_EQ(Doc->ErrorCode(), 3);
    EXPECT_EQ(Doc->ErrorMessage(), "XML-RPC: Le service n'est pas disponible.");
    EXPECT_EQ(Body(*Doc), "<methodResponse><fault><value><struct><member><name>faultCode</name><value><int>3</int>"
                          "</value></member><member><name>faultString</name><value><string>XML-RPC: Le service "
                          "n&#39;est pas disponible.</string></value></member></struct></value></fault></methodResponse>");
    // Reading the params of a fault reply removes the fault.
    Doc->Params();
    EXPECT_FALSE(Doc->IsError());
    EXPECT_EQ(Body(*Doc), "<methodResponse><params/></methodResponse>");
}

TEST(XmlRpcResult, ReadsAFaultWithoutItsMembersAsAFormatError)
{
    auto Doc = Parsed<TXmlRpcResult>(
        "<methodResponse><fault><value><struct><member><name>faultCode</name><value><int>x</int></value></member>"
        "</struct></value></fault></methodResponse>");
    EXPECT_TRUE(Doc->IsError());
    // A fault code that is no number gives -1, not the 0 that other integer readers give, so it
    // does not look like success.
    EXPECT_EQ(Doc->ErrorCode(), -1);
    // IsError being true does not promise a message: a fault without faultString raises when it is
    // asked for, and a fault without any struct raises for the code as well.
    ExpectRaises([&] { Doc->ErrorMessage(); }, "Exception", FormatError);
    auto Bare = Parsed<TXmlRpcResult>("<methodResponse><fault/></methodResponse>");
    ExpectRaises([&] { Bare->ErrorCode(); }, "Exception", FormatError);
}

TEST(XmlRpcResult, RefusesASecondResultAndLeavesTheDocumentAsItWas)
{
    auto Doc = New<TXmlRpcResult>();
    Doc->Params()->AddInt(1);
    // The text is kept to prove that the refusal comes before any element is added; a param left
    // behind would make the reply hold two.
    const std::string Before = Body(*Doc);
    ExpectRaises([&] { Doc->Params()->AddString("deux"); }, "Exception",
                 "Response with multiple results not supported.");
    EXPECT_EQ(Body(*Doc), Before);
    // Outside a reply the params take any number of values.
    auto Call = New<TXmlRpcCall>();
    Call->Params()->AddInt(1);
    Call->Params()->AddInt(2);
    EXPECT_EQ(Call->Params()->ValueCount(), 2);
}

TEST(XmlRpcDocuments, RepairTheirShapeOnFirstUse)
{
    // Each row makes one call on a badly shaped document and compares the tree it leaves. A
    // methodName that is not the first child is not moved: an empty one is put before it and
    // MethodCall reads empty. A stray element where params belongs is removed.
    const struct {
        const char* Name;
        const char* Input;
        std::function<void(TXmlRpcCall&)> Use;
        const char* Output;
    } Cases[] = {
        {"stray top-level content", "<x><methodCall/></x>", [](TXmlRpcCall& D) { D.Params(); },
         "<methodCall><params/></methodCall>"},
        {"another root", "<methodResponse/>", [](TXmlRpcCall& D) { D.SetMethodCall("info.login"); },
         "<methodCall><methodName>info.login</methodName><params/></methodCall>"},
        {"methodName not first", "<methodCall><params/><methodName>m</methodName></methodCall>",
         [](TXmlRpcCall& D) { EXPECT_EQ(D.MethodCall(), ""); },
         "<methodCall><methodName/><params/><methodName>m</methodName></methodCall>"},
        {"params out of place", "<methodCall><methodName>m</methodName><value/><params/></methodCall>",
         [](TXmlRpcCall& D) { D.Params(); }, "<methodCall><methodName>m</methodName><params/></methodCall>"},
        {"params second", "<methodCall><methodName>m</methodName><params><param/></params></methodCall>",
         [](TXmlRpcCall& D) { EXPECT_EQ(D.Params()->ValueCount(), 1); },
         "<methodCall><methodName>m</methodName><params><param/></params></methodCall>"},
        {"nothing", "<methodCall/>", [](TXmlRpcCall& D) { D.SetMethodCall("m"); },
         "<methodCall><methodName>m</methodName><params/></methodCall>"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        auto Doc = Parsed<TXmlRpcCall>(C.Input);
        C.Use(*Doc);
        EXPECT_EQ(Body(*Doc), C.Output);
    }

    // For a reply, Params forces the root, leaves a single params and removes a fault, so a caller
    // who still wants the error must read it first.
    const struct { const char* Input; const char* Output; } Results[] = {
        {"<x/>", "<methodResponse><params/></methodResponse>"},
        {"<methodResponse><params/><params/></methodResponse>", "<methodResponse><params/></methodResponse>"},
        {"<methodResponse><fault/></methodResponse>", "<methodResponse><params/></methodResponse>"},
    };
    for (const auto& C : Results) {
        SCOPED_TRACE(C.Input);
        auto Doc = Parsed<TXmlRpcResult>(C.Input);
        Doc->Params();
        EXPECT_EQ(Body(*Doc), C.Output);
    }
}

// The cached elements go with the elements: every later use finds or makes
// them anew (AddressSanitizer watches for a stale one).
TEST(XmlRpcDocuments, DropTheirCachedElementsWhenTheElementsGo)
{
    auto Call = New<TXmlRpcCall>();
    Call->SetMethodCall("a");
    Call->Params()->AddInt(1);
    // Empties the root itself, which takes away the method name and the params that were used just
    // before; the next calls must not return the elements that are gone.
    Call->Items(0)->ClearItems();
    EXPECT_EQ(Call->Params()->ValueCount(), 0);
    EXPECT_EQ(Call->MethodCall(), "");
    // The same object is loaded again over its old content, so the name and the params must come
    // from the new tree.
    LoadfromString(*Call, "<methodCall><methodName>b</methodName><params><param/></params></methodCall>");
    EXPECT_EQ(Call->MethodCall(), "b");
    EXPECT_EQ(Call->Params()->ValueCount(), 1);
    Call->ClearXML();
    Call->SetMethodCall("c");
    EXPECT_EQ(Body(*Call), "<methodCall><methodName>c</methodName><params/></methodCall>");
    Call->Clear();
    EXPECT_EQ(Call->MethodCall(), "");

    auto Result = New<TXmlRpcResult>();
    Result->Params()->AddInt(1);
    // The whole root goes here. With it goes the first result, which is why adding another value
    // afterwards does not count as a second one.
    Result->Items(0)->Free();
    Result->Params()->AddInt(2);
    EXPECT_EQ(Result->Params()->GetValue(0)->Text(), "2");
    Result->EncodeError(5, "m");
    LoadfromString(*Result, "<methodResponse><params><param><value><int>3</int></value></param></params>"
                            "</methodResponse>");
    EXPECT_EQ(Result->Params()->GetValue(0)->Text(), "3");
}

TEST(XmlRpcCall, FindsTheRssFlagAndTheCallbackNameOfTheFirstParameter)
{
    // The name is written before the JSON as a function call, so it is given back only when it is
    // a chain of identifiers joined by single dots. Anything else gives an empty name, and with an
    // empty name the JSON is written without a call around it.
    const struct { const char* Callback; const char* Answer; } Cases[] = {
        {"cb", "cb"},
        {"jQuery1_2.done$", "jQuery1_2.done$"},
        {"_a.b.c", "_a.b.c"},
        {"", ""},
        {"1cb", ""},
        {"alert(1);cb", ""},
        {"a..b", ""},
        {"a.", ""},
        {"c\xC3\xA9", ""},
        {"cb </script>", ""},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Callback);
        auto Doc = New<TXmlRpcCall>();
        TxmlRpcStruct* S = Doc->Params()->AddStruct();
        S->AddString("jsoncb", C.Callback);
        EXPECT_EQ(Doc->JSonCallBackName(), C.Answer);
    }
    auto Rss = New<TXmlRpcCall>();
    EXPECT_FALSE(Rss->isRSSRequest());
    EXPECT_EQ(Rss->JSonCallBackName(), "");
    TxmlRpcStruct* S = Rss->Params()->AddStruct();
    S->AddString("XRCH_RSS", "1");
    EXPECT_TRUE(Rss->isRSSRequest());
    // The flag and the name are looked for in a struct only. Another kind of value, or a param
    // without a value, gives no and an empty name, not the format error that GetValue raises.
    auto NotStruct = New<TXmlRpcCall>();
    NotStruct->Params()->AddString("1");
    EXPECT_FALSE(NotStruct->isRSSRequest());
    auto Malformed = Parsed<TXmlRpcCall>("<methodCall><methodName/><params><param/></params></methodCall>");
    EXPECT_FALSE(Malformed->isRSSRequest());
    EXPECT_EQ(Malformed->JSonCallBackName(), "");
}

// ---------------------------------------------------------------- JSON

// A result holding a struct with every kind of value.
TxmlPtr<TXmlRpcResult> StructResult()
{
    auto Doc = New<TXmlRpcResult>();
    TxmlRpcStruct* S = ResultStruct(*Doc);
    S->AddInt("n", 3);
    S->AddString("s", "x");
    S->AddBoolean("b", true);
    S->AddDouble("d", 2.5);
    S->AddStruct("empty");
    S->AddArray("list")->AddInt(1);
    S->AddArray("none");
    return Doc;
}

TEST(XmlRpcJson, WritesTheEnvelopeOrTheBareResult)
{
    auto Doc = StructResult();
    // The separators are part of what is checked: a space on each side of a colon, none after a
    // comma. The empty struct is null and the empty array is [].
    const std::string Value = "{\"n\" : 3,\"s\" : \"x\",\"b\" : true,\"d\" : 2.5,\"empty\" : null,\"list\" : [1],"
                              "\"none\" : []}";
    // The two roads to a callback end differently: JSONText closes the call with a semicolon,
    // ContentToString does not.
    const struct { const char* Name; std::string Text, Expected; } Cases[] = {
        {"envelope", Doc->JSONText({}, false), "{ \"version\" : \"1.1\",\"result\" : " + Value + "}"},
        {"only the result", Doc->JSONText({}, true), Value},
        {"callback", Doc->JSONText("cb", true), "cb(" + Value + ");"},
        {"content", Doc->ContentToString("JSON", "cb"), "cb({ \"version\" : \"1.1\",\"result\" : " + Value + "})"},
        {"save as json", Doc->SaveAsJson(true), Value},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(C.Text, C.Expected);
    }
    // Only texts without a callback are JSON, so the first two are put to the parser.
    ExpectValidJson(Cases[0].Text);
    ExpectValidJson(Cases[1].Text);
}

TEST(XmlRpcJson, WritesFaultsAndEmptyResultsWithTheirEnvelope)
{
    auto Fault = New<TXmlRpcResult>();
    Fault->EncodeError(3, "m");
    const std::string FaultJson =
        "{ \"version\" : \"1.1\",\"error\" : {\"faultCode\" : 3,\"faultString\" : \"m\"}}";
    auto Empty = New<TXmlRpcResult>();
    Empty->Params();
    auto Struct = New<TXmlRpcResult>();
    ResultStruct(*Struct);
    auto Array = New<TXmlRpcResult>();
    Array->Params()->AddArray();
    auto None = New<TXmlRpcDocument>();
    // A fault keeps its envelope even when the bare result is asked for; otherwise a reader could
    // take it for a result. Nothing at all is written in three ways: null for no value or no
    // member, [] for an array, {} for a document without an element.
    const struct { const char* Name; std::string Text, Expected; } Cases[] = {
        {"fault in full", Fault->JSONText({}, false), FaultJson},
        {"fault asked bare", Fault->JSONText({}, true), FaultJson},
        {"empty result bare", Empty->JSONText({}, true), "null"},
        {"empty result in full", Empty->JSONText({}, false), "{ \"version\" : \"1.1\",\"result\" : null}"},
        {"struct without members", Struct->JSONText({}, true), "null"},
        {"array without values", Array->JSONText({}, true), "[]"},
        {"no element", None->JSONText({}, true), "{}"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(C.Text, C.Expected);
        ExpectValidJson(C.Text);
    }
}

TEST(XmlRpcJson, WritesItemsAsUtf8AndDocumentsAsUtf16WithoutMark)
{
    auto Doc = New<TXmlRpcCall>();
    TxmlRpcStruct* S = Doc->Params()->AddStruct();
    S->AddString("username", "admin");
    S->AddString("society", "Brontel D\xC3\xA9mo & Cie");
    TMemoryStream Utf8;
    S->SaveAsJSONToStream(Utf8);
    const std::string Expected = "{\"username\" : \"admin\",\"society\" : \"Brontel D\xC3\xA9mo & Cie\"}";
    EXPECT_EQ(Contents(Utf8), Expected);
    EXPECT_EQ(Doc->Params()->SaveAsJson(), Expected);
    ExpectValidJson(Contents(Utf8));

    auto Result = New<TXmlRpcResult>();
    Result->Params()->AddString("\xC3\xA9");
    TMemoryStream Utf16;
    Result->SaveAsJSONToUnicodeStream(Utf16, {}, true);
    // The letter is U+00E9 between two quotes, each written as two bytes with the low one first,
    // and no byte order mark leads them.
    EXPECT_EQ(ToHex(Contents(Utf16)), "22 00 E9 00 22 00");
    TMemoryStream Own;
    Result->SaveAsJSONToStream(Own, {}, true);
    EXPECT_EQ(ToHex(Contents(Own)), "22 C3 A9 22");
    // SaveAsJSONToStream follows the document's own encoding: the same letter took two bytes, C3
    // A9, under UTF-8 and takes the single byte E9 now.
    Result->SetEncoding("ISO-8859-1");
    TMemoryStream Ansi;
    Result->SaveAsJSONToStream(Ansi, {}, true);
    EXPECT_EQ(ToHex(Contents(Ansi)), "22 E9 22");
}

TEST(XmlRpcJson, EscapesStringsAndNames)
{
    const struct { const char* Name; std::string Text, Expected; } Cases[] = {
        {"tab quote backslash", "a\tb\"c\\d", "\"a\\tb\\\"c\\\\d\""},
        {"line ends", "a\r\nb", "\"a\\r\\nb\""},
        {"no-break space", "a\xC2\xA0" "b", "\"a b\""},
        {"NUL", std::string("a\0b", 3), "\"a b\""},
        {"control characters", "a\x01\x1F" "b", "\"a\\u0001\\u001fb\""},
        {"accents", "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC", "\"\xC3\xA9t\xC3\xA9 \xE2\x82\xAC\""},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(TXmlRpcUtility::StrToJsStr(C.Text), C.Expected);
        ExpectValidJson(C.Expected);
    }
    auto Doc = New<TXmlRpcResult>();
    TxmlRpcStruct* S = ResultStruct(*Doc);
    // Member names go through the same escaping as values; a quote in a name would otherwise end
    // it early.
    S->AddString("na\"me\\", "v\x01");
    const std::string Json = Doc->JSONText({}, false);
    EXPECT_EQ(Json, "{ \"version\" : \"1.1\",\"result\" : {\"na\\\"me\\\\\" : \"v\\u0001\"}}");
    ExpectValidJson(Json);
}

TEST(XmlRpcJson, KeepsTheJsonValidWhateverTheParsedValues)
{
    // The text of a numeric element is written bare only when JSON accepts it as a number, after
    // the spaces around it are removed. A leading plus, an exponent followed by a point, or
    // letters make it a string. A boolean is true for 1 and false for yes.
    const struct { const char* Name; const char* Value; const char* Json; } Cases[] = {
        {"non-numeric int", "<int>abc</int>", "\"abc\""},
        {"empty int", "<int/>", "\"\""},
        {"int", "<int> 42 </int>", "42"},
        {"negative double", "<double>-1.5E-3</double>", "-1.5E-3"},
        {"exponent with a point", "<double>1E20.0</double>", "\"1E20.0\""},
        {"leading plus", "<int>+5</int>", "\"+5\""},
        {"base64", "<base64>QU\nJD</base64>", "\"QU\\nJD\""},
        {"untyped value", "", "\"brut\""},
        {"boolean", "<boolean>1</boolean>", "true"},
        {"boolean other", "<boolean>yes</boolean>", "false"},
        {"string", "<string>a\"b</string>", "\"a\\\"b\""},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        // The row with an empty Value stands for a value without a typed element. Its text has a
        // space on each side, written as references, and the JSON must hold it without them.
        const std::string Value = *C.Value ? C.Value : "&#32;brut&#32;";
        auto Doc = Parsed<TXmlRpcResult>("<methodResponse><params><param><value>" + Value +
                                         "</value></param></params></methodResponse>");
        EXPECT_EQ(Doc->JSONText({}, true), C.Json);
        const std::string Full = Doc->JSONText({}, false);
        ExpectValidJson(Full);
    }
    auto Date = New<TXmlRpcResult>();
    // Day 0 is a real date when it is set as one, and is written, unlike a text that cannot be
    // read. The expected text comes from DateTimeToJSON because the result depends on the zone.
    Date->Params()->AddDateTime(0);
    EXPECT_EQ(Date->JSONText({}, true), "\"" + TXmlRpcUtility::DateTimeToJSON(0) + "\"");
}

// JSON takes a reply's dates in UTC: one that falls outside years 1 to 9999
// there has no text, and the conversion fails naming it where Python's
// datetime overflows; the others are written as Python writes them.
TEST(XmlRpcJson, ADateWithoutAPlaceInUtcIsRefusedAsPythonRefusesIt)
{
    // The texts as this reader takes them (and AddDateTime writes them).
    const struct { const char* Zone; const char* Text; } Cases[] = {
        {"America/New_York", "99991231\"T\"23:30:00"}, {"America/New_York", "99991231\"T\"12:00:00"},
        {"Europe/Paris", "00010101\"T\"00:05:00"},     {"Europe/Paris", "20200105\"T\"10:30:00"},
        {"Asia/Tokyo", "00010101\"T\"05:00:00"},       {"Asia/Tokyo", "99991231\"T\"23:30:00"},
    };
    // With -c the script's own arguments start at index 1, so zones are at the odd places and
    // texts at the even ones; the pairs have to be added in that order.
    std::vector<std::string> Args = {
        "-c", "import sys, datetime as d, zoneinfo\n"
              "for zone, text in zip(sys.argv[1::2], sys.argv[2::2]):\n"
              "    local = d.datetime.strptime(text, '%Y%m%d\"T\"%H:%M:%S').replace(tzinfo=zoneinfo.ZoneInfo(zone))\n"
              "    try:\n"
              "        v = local.astimezone(d.timezone.utc)\n"
              "    except OverflowError:\n"
              "        print('REFUSED')\n"
              "        continue\n"
              "    print(f'{v.year:04d}-{v:%m-%dT%H:%M:%S}.000Z')\n"};
    for (const auto& C : Cases) {
        Args.emplace_back(C.Zone);
        Args.emplace_back(C.Text);
    }
    const TPeerResult Python = RunPeer("python3", Args, "python3");
    ASSERT_EQ(Python.ExitCode, 0) << Python.Output;
    std::istringstream Lines(Python.Output);
    int Refused = 0;
    for (const auto& C : Cases) {
        SCOPED_TRACE(testing::Message() << C.Zone << " " << C.Text);
        std::string Expected;
        ASSERT_TRUE(std::getline(Lines, Expected));
        // Set before the conversion and for this turn only, as the date in the reply is a local
        // time and its UTC value depends on the zone in force.
        const TTimeZone Zone(C.Zone);
        auto Doc = DateReply(C.Text);
        try {
            // If Python refused and the conversion did not raise, this comparison fails, because
            // REFUSED is no date; the handler covers the opposite case.
            EXPECT_EQ(Doc->JSONText({}, true), "\"" + Expected + "\"");
        } catch (const Exception& E) {
            ++Refused;
            EXPECT_EQ(Expected, "REFUSED");
            EXPECT_EQ(E.Message(),
                      std::string("Le document XML-RPC ne peut pas s'écrire en JSON : <dateTime.iso8601> contient ") +
                          C.Text + ", une date hors des années 1 à 9999 en UTC.");
        }
    }
    // One refusal per zone. Without the count, the test would also pass if neither side refused
    // anything.
    EXPECT_EQ(Refused, 3);
}

TEST(XmlRpcJson, SeparatesTheValuesOfParamsOutsideAReply)
{
    auto Call = New<TXmlRpcCall>();
    Call->Params()->AddInt(1);
    Call->Params()->AddString("a");
    // Outside a reply, params give their values with commas between them and no brackets, so
    // several of them are JSON only once the caller has put brackets around.
    EXPECT_EQ(Call->Params()->SaveAsJson(), "1,\"a\"");
    ExpectValidJson("[" + Call->Params()->SaveAsJson() + "]");
}

// Python's json module reads every converted reply: each case gives JSON
// that it takes, with the values it should hold, or a refusal that names the
// element out of place.
TEST(XmlRpcJson, AMalformedReplyGivesJsonAJsonReaderTakesOrAClearError)
{
    const struct { const char* Name; const char* Reply; const char* Expected; } Cases[] = {
        // Expected: the value Python reads, as json.dumps(sort_keys=True)
        // writes it; empty: the conversion is refused.
        {"member without a name", "<struct><member><value><int>5</int></value></member></struct>", ""},
        {"member without a value", "<struct><member><name>a</name></member></struct>", ""},
        {"member value before its name", "<struct><member><value><int>5</int></value><name>a</name></member></struct>", ""},
        {"member with two values", "<struct><member><name>a</name><value>1</value><value>2</value></member></struct>", ""},
        {"empty member", "<struct><member/></struct>", ""},
        {"struct holding a value", "<struct><value><int>1</int></value></struct>", ""},
        {"value holding two values", "<array><data><value><int>1</int><int>2</int></value></data></array>", ""},
        {"value holding a value and a name", "<value><int>1</int><name>n</name></value>", ""},
        {"array without data", "<array><value><int>1</int></value><value><int>2</int></value></array>", ""},
        {"array with two data", "<array><data><value>1</value></data><data><value>2</value></data></array>", ""},
        {"data holding a member", "<array><data><value><int>1</int></value><member/></data></array>", ""},
        {"data holding an unknown element", "<array><data><value><int>1</int></value><x/></data></array>", ""},
        {"int holding an element", "<int>1<i4>2</i4></int>", ""},
        {"name holding an element", "<struct><member><name>a<b/></name><value>1</value></member></struct>", ""},
        {"struct in a name", "<struct><member><name><struct/></name><value>1</value></member></struct>", ""},
        {"unknown typed element", "<foo>1</foo>", "\"1\""},  // a value without a type: its text
        {"empty value", "", "\"\""},
        {"empty struct", "<struct/>", "null"},
        {"empty array", "<array/>", "[]"},
        {"empty data", "<array><data/></array>", "[]"},
        {"two values apart", "<array><data><value><int>1</int></value><value><int>2</int></value></data></array>", "[1, 2]"},
        {"number texts", "<array><data><value><int>1 2</int></value><value><double>0x1</double></value>"
                         "<value><int>007</int></value><value><double>-0.5e+2</double></value></data></array>",
         "[\"1 2\", \"0x1\", \"007\", -50.0]"},
        {"names and texts to escape", "<struct><member><name>a&#9;\"\\</name><value><string>x&#10;y</string>"
                                      "</value></member></struct>", "{\"a\\t\\\"\\\\\": \"x\\ny\"}"},
        {"same name twice", "<struct><member><name>a</name><value><int>1</int></value></member>"
                            "<member><name>a</name><value><int>2</int></value></member></struct>", "{\"a\": 2}"},
    };
    // A file Python cannot read gives a line that starts with REFUSED and does not stop the
    // script, so one bad case cannot hide those after it. json.dumps escapes line ends, which
    // keeps each value on a single line.
    const std::string Script =
        "import json, sys\n"
        "for path in sys.argv[1:]:\n"
        "    with open(path, encoding='utf-8') as f:\n"
        "        try:\n"
        "            v = json.load(f)\n"
        "        except ValueError as e:\n"
        "            print('REFUSED %s' % e)\n"
        "            continue\n"
        "    print(json.dumps(v, sort_keys=True))\n";
    TTempFolder Folder;
    std::string Command = "python3 " + Folder.Write("read.py", Script);
    std::vector<std::pair<std::string, std::string>> Written;  // case, expected
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        // A row that starts with a value element is used as the content of param directly; the
        // others are wrapped in one first.
        const std::string Value = std::string(C.Reply).starts_with("<value") ? C.Reply
                                  : std::string("<value>") + C.Reply + "</value>";
        auto Doc = Parsed<TXmlRpcResult>("<methodResponse><params><param>" + Value + "</param></params></methodResponse>");
        // Both forms are tried, as a refusal has to happen whether or not the envelope is written.
        for (bool OnlyResult : {true, false}) {
            std::string Json;
            try {
                Json = Doc->JSONText({}, OnlyResult);
            } catch (const Exception& E) {
                EXPECT_STREQ(C.Expected, "") << "refused: " << E.Message();
                EXPECT_NE(E.Message().find("ne peut pas s'écrire en JSON : <"), std::string::npos) << E.Message();
                continue;
            }
            EXPECT_STRNE(C.Expected, "") << "written: " << Json;
            const std::string File = Folder.Write(std::to_string(Written.size()) + ".json", Json);
            Command += " " + File;
            // The script sorts the keys, so result comes before version although our JSON writes
            // version first.
            Written.emplace_back(std::string(C.Name) + (OnlyResult ? "" : " (envelope)"),
                                 OnlyResult ? C.Expected : "{\"result\": " + std::string(C.Expected) + ", \"version\": \"1.1\"}");
        }
    }
    // Replies whose envelope is wrong.
    const struct { const char* Name; const char* Reply; } Envelopes[] = {
        {"empty reply", "<methodResponse/>"},
        {"params and fault", "<methodResponse><params/><fault><value><int>1</int></value></fault></methodResponse>"},
        {"empty param", "<methodResponse><params><param/></params></methodResponse>"},
        {"empty fault", "<methodResponse><fault/></methodResponse>"},
        {"two params", "<methodResponse><params><param><value>1</value></param><param><value>2</value></param>"
                       "</params></methodResponse>"},
        {"param with two values", "<methodResponse><params><param><value>1</value><value>2</value></param>"
                                  "</params></methodResponse>"},
    };
    for (const auto& E : Envelopes) {
        SCOPED_TRACE(E.Name);
        auto Doc = Parsed<TXmlRpcResult>(E.Reply);
        // Here the envelope itself is wrong, and raising is all that is asked; no message is
        // compared.
        EXPECT_THROW(Doc->JSONText({}, false), Exception);
    }
    const std::string Out = Folder.File("out.txt");
    ASSERT_EQ(std::system((Command + " > " + Out).c_str()), 0);
    TStringList Lines;
    Lines.LoadFromFile(Out);
    // Checked before the loop, which uses the line number as an index into Written.
    ASSERT_EQ(Lines.Count(), static_cast<int>(Written.size()));
    for (int I = 0; I < Lines.Count(); ++I)
        EXPECT_EQ(Lines.Strings(I), Written[static_cast<std::size_t>(I)].second) << Written[static_cast<std::size_t>(I)].first;
}

// ---------------------------------------------------------------- reply formats

TEST(XmlRpcUtility, NamesTheResponseFormats)
{
    // Names are read ignoring case, and an unknown or empty name means xmlrpc, so a caller is
    // never told that a format was not recognised.
    const struct { const char* Name; TXmlResponseFormatType Format; } Cases[] = {
        {"xmlrpc", rXMLRPC}, {"JSON", rJSON}, {"Rest", rREST}, {"soap", rSOAP}, {"RSS", rRSS},
        {"html", rHTML},     {"text", rTEXT}, {"bogus", rXMLRPC}, {"", rXMLRPC},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(TXmlRpcUtility::StringToResponseFormat(C.Name), C.Format);
    }
    // Each format must survive being written as a name and read back, which ties the two tables
    // together when a format is added.
    for (auto F : {rXMLRPC, rJSON, rREST, rSOAP, rRSS, rHTML, rTEXT})
        EXPECT_EQ(TXmlRpcUtility::StringToResponseFormat(TXmlRpcUtility::ResponseFormatToString(F)), F);
    EXPECT_EQ(TXmlRpcUtility::ResponseFormatToString(rREST), "rest");
}

TEST(XmlRpcUtility, FindsThePlainXmlErrors)
{
    // A document is an error when its root has a status that reads as a number other than 0. A
    // missing status or one such as abc counts as no error, even with an error element inside. An
    // error element that is itself the root gives its own text.
    const struct { const char* Xml; bool Error; const char* Message; } Cases[] = {
        {"<result status=\"0\"><error>e</error></result>", false, ""},
        {"<result><error>e</error></result>", false, ""},
        {"<result status=\"3\"><x/><error>La session a expir\xC3\xA9.</error></result>", true,
         "La session a expir\xC3\xA9."},
        {"<result STATUS=\"-1000\"><ERROR>e</ERROR></result>", true, "e"},
        {"<result status=\"3\"/>", true, ""},
        {"<result status=\"abc\"><error>e</error></result>", false, ""},
        {"<error status=\"2\">racine</error>", true, "racine"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Xml);
        auto Doc = Parsed<TxmlDocument>(C.Xml);
        // Filled beforehand to show that the message is cleared when there is no error to report.
        std::string Message = "old";
        EXPECT_EQ(TXmlRpcUtility::IsErrorXML(*Doc, Message), C.Error);
        EXPECT_EQ(Message, C.Message);
    }
    // Two elements stand at the top level, the first with a status of 3, and yet this is not read
    // as an error.
    auto Two = New<TxmlDocument>();
    (new TxmlItem(Two.get(), "result"))->AddAttribute("status", "3");
    new TxmlItem(Two.get(), "result");
    std::string Message;
    EXPECT_FALSE(TXmlRpcUtility::IsErrorXML(*Two, Message));
    EXPECT_FALSE(TXmlRpcUtility::IsErrorXML(*New<TxmlDocument>(), Message));
}

TEST(XmlRpcUtility, GivesTheContentTypes)
{
    auto Doc = New<TXmlRpcDocument>();
    // The flag chooses between the JSON type and the XML one; the charset is the document's own
    // encoding.
    EXPECT_EQ(TXmlRpcUtility::ContentType(*Doc, true), "application/x-javascript; charset=utf-8");
    EXPECT_EQ(TXmlRpcUtility::ContentType(*Doc, false), "text/xml; charset=utf-8");
    // Names without a type of their own, such as bogus, are given as text/xml.
    const struct { const char* Format; const char* Type; } Cases[] = {
        {"json", "application/x-javascript; charset=utf-16"}, {"html", "text/html; charset=utf-16"},
        {"xmlrpc", "text/xml; charset=utf-16"},               {"rest", "text/xml; charset=utf-16"},
        {"bogus", "text/xml; charset=utf-16"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Format);
        EXPECT_EQ(TXmlRpcResult::ContentType(C.Format, "utf-16"), C.Type);
    }
}

// Stands in for the page builder. It puts the code and the message in its result so that the test
// can see both were passed on.
void TestPage(std::string& Result, std::string_view Message, std::int32_t Code)
{
    Result = "page " + std::to_string(Code) + " " + std::string(Message);
}

TEST(XmlRpcUtility, WritesEachReplyFormat)
{
    auto Rest = New<TXmlRpcResult>();
    Rest->EncodeError(5, "Droit inconnu : <3> & \"x\"");
    // Saving alone does not create a root, so a new reply has no text until it is used.
    EXPECT_EQ(Body(*New<TXmlRpcResult>()), "");
    const std::string RestText = Rest->ContentToString("REST", {});
    auto Back = Parsed<TxmlDocument>(RestText);
    ASSERT_EQ(Back->Count(), 1);
    EXPECT_EQ(Back->Items(0)->ItemName(), "result");
    EXPECT_EQ(Back->Items(0)->GetAttribute("status", ""), "5");
    std::string Message;
    EXPECT_TRUE(TXmlRpcUtility::IsErrorXML(*Back, Message));
    EXPECT_EQ(Message, "Droit inconnu : <3> & \"x\"");
    // Writing an error in the rest format changes the document itself: it now holds the plain
    // result and no longer a methodResponse, so its fault must be read before this call.
    EXPECT_EQ(Body(*Rest), "<result status=\"5\"><error>Droit inconnu : &lt;3&gt; &amp; &#34;x&#34;</error></result>");

    // Without a page builder installed (the web unit installs one).
    const THtmlErrorPageHook Installed = std::exchange(HtmlErrorPageHook, nullptr);
    auto Html = New<TXmlRpcResult>();
    Html->EncodeError(4, "<script>alert(\"x\")</script> & co");
    // The message is escaped for HTML, with &quot; for the quotes where the XML writer uses a
    // numeric reference.
    EXPECT_EQ(Html->ContentToString("html", {}),
              "<html><body>&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; &amp; co</body></html>");
    HtmlErrorPageHook = TestPage;
    auto Hooked = New<TXmlRpcResult>();
    Hooked->EncodeError(4, "m");
    const std::string Page = Hooked->ContentToString("html", {});
    HtmlErrorPageHook = Installed;
    EXPECT_EQ(Page, "page 4 m");

    auto Fine = New<TXmlRpcResult>();
    Fine->Params()->AddInt(1);
    const std::string Xml = "<methodResponse><params><param><value><int>1</int></value></param></params>"
                            "</methodResponse>";
    // The rest and html forms above concern errors; a reply with a result is written as XML-RPC in
    // each of these formats, and the callback name has no effect.
    for (const char* Format : {"xmlrpc", "rest", "html", "soap", "bogus"}) {
        SCOPED_TRACE(Format);
        auto Reply = Parsed<TxmlDocument>(Fine->ContentToString(Format, "cb"));
        EXPECT_EQ(Body(*Reply), Xml);
    }
}

TEST(XmlRpcUtility, ReadsNumbersAndJsonKinds)
{
    // A comma counts as the decimal point, and reading stops at the first character that does not
    // fit: "1 234,5" gives 1, and a leading space gives 0 at once.
    const struct { const char* Text; double Value; } Numbers[] = {
        {"12,5", 12.5}, {"1 234,5", 1}, {" 12", 0}, {"abc", 0}, {"-1.5e3", -1500}, {"", 0}};
    for (const auto& C : Numbers) {
        SCOPED_TRACE(C.Text);
        EXPECT_EQ(TXmlRpcUtility::Str2Number(C.Text), C.Value);
    }
    // The word for a truth value is bool; boolean is not in the table and falls back to string, as
    // does an empty name.
    const struct { const char* Name; TTypeJson Kind; } Kinds[] = {
        {"string", tjString}, {"INT", tjInt},     {"bool", tjBoolean}, {"Number", tjNumber},
        {"date", tjDateTime}, {"text", tjMemo},   {"enum", tjEnum},    {"object", tjObject},
        {"array", tjArray},   {"json", tjJsonString}, {"boolean", tjString}, {"", tjString},
    };
    for (const auto& C : Kinds) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(TXmlRpcUtility::StrToTTypeJson(C.Name), C.Kind);
    }
    EXPECT_EQ(TXmlRpcUtility::Str2Int("x"), 0);
    EXPECT_EQ(TXmlRpcUtility::Str2Int("-12"), -12);
    EXPECT_TRUE(TXmlRpcUtility::Str2Bool("true"));
    EXPECT_FALSE(TXmlRpcUtility::Str2Bool("True"));
    // 0 stands for no date in both directions: an unreadable text gives 0, and 0 is written as an
    // empty text.
    EXPECT_EQ(TXmlRpcUtility::StrGMT2DateTime("pas une date"), 0);
    EXPECT_EQ(TXmlRpcUtility::DateTime2StrGMT(0), "");
}

TEST(XmlRpcUtility, ConvertsAPlainXmlDocumentToJson)
{
    // The datatype attribute decides how each element is written, and without one it is a string.
    // An element with children but no datatype is left out, as skipped shows. A comma in a number
    // becomes a point, and an int that does not read is 0.
    auto Xml = Parsed<TxmlDocument>(
        "<root datatype=\"object\"><n datatype=\"int\">42</n><bad datatype=\"int\">x</bad>"
        "<b datatype=\"bool\">true</b><x datatype=\"number\">2,5</x>"
        "<d datatype=\"date\">Mon, 14 Dec 2026 12:00:00 GMT</d><s>texte</s><m datatype=\"text\">m\xC3\xA9mo</m>"
        "<list datatype=\"array\"><i datatype=\"int\">1</i><i>deux</i><o datatype=\"object\"><k>v</k></o></list>"
        "<ns:sub datatype=\"object\"><k>v</k></ns:sub><skipped><k>v</k></skipped></root>");
    TMemoryStream Out;
    TXmlRpcUtility::Xml2Json(*Xml, Out, {});
    const std::string Json = Contents(Out);
    const std::string Date = TXmlRpcUtility::DateTimeToJSON(TXmlRpcUtility::StrGMT2DateTime(
        "Mon, 14 Dec 2026 12:00:00 GMT"));
    // An object carries its element name as id only where the JSON has no other place for it: the
    // root and the objects in an array have one, while sub is named by its key. The prefix ns: is
    // dropped from that key.
    EXPECT_EQ(Json, "{ \"version\" : \"1.1\",\"result\" : {\"id\" : \"root\",\"n\" : 42,\"bad\" : 0,\"b\" : true,"
                    "\"x\" : 2.5,\"d\" : \"" + Date + "\",\"s\" : \"texte\",\"m\" : \"m\xC3\xA9mo\","
                    "\"list\" : [1,\"deux\",{\"id\" : \"o\",\"k\" : \"v\"}],\"sub\" : {\"k\" : \"v\"}}}");
    // The expected date was made with the same functions as the output, so it is also held against
    // a fixed text.
    EXPECT_EQ(Date, "2026-12-14T12:00:00.000Z");
    ExpectValidJson(Json);

    TMemoryStream Empty;
    TXmlRpcUtility::Xml2Json(*New<TxmlDocument>(), Empty, "cb");
    EXPECT_EQ(Contents(Empty), "cb({});");
}

TEST(XmlRpcUtility, ConvertsAnRssFeedToJson)
{
    auto Feed = New<TxmlDocument>();
    LoadfromFile(*Feed, std::string(TEST_DATA_DIR) + "/feed.rss", false);
    TMemoryStream Out;
    TXmlRpcUtility::RSS2Json(*Feed, Out, {});
    const std::string Json = Contents(Out);
    // The items come first in the result, before the channel's own fields. The enclosures of an
    // item are gathered in one array, and texts that are numbers, such as count and rating, are
    // written without quotes.
    EXPECT_EQ(Json,
              "{ \"version\" : \"1.1\",\"result\" : {\"items\" : ["
              "{\"title\" : \"Un\",\"description\" : \"<b>gras</b> & \\\"cit\xC3\xA9\\\"\",\"enclosures\" : ["
              "{\"url\" : \"http://example.org/a.mp3\",\"type\" : \"audio/mpeg\"},"
              "{\"url\" : \"http://example.org/b.ogg\",\"type\" : \"audio/ogg\"}],\"count\" : 7},"
              "{\"title\" : \"Deux\"}],"
              "\"title\" : \"Second titre\",\"link\" : \"http://example.org/\","
              "\"image\" : {\"link\" : \"http://example.org/\",\"title\" : \"Logo\","
              "\"url\" : \"http://example.org/logo.png\"},\"rating\" : 3}}");
    ExpectValidJson(Json);

    // No channel: the root struct with its empty items.
    auto Bare = Parsed<TxmlDocument>("<rss/>");
    TMemoryStream BareOut;
    TXmlRpcUtility::RSS2Json(*Bare, BareOut, "f");
    EXPECT_EQ(Contents(BareOut), "f({ \"version\" : \"1.1\",\"result\" : {\"items\" : []}});");
}


// ---------------------------------------------------------------- reply budget

// A reply of Count values of an array, each Value as written.
std::string ArrayReply(int Count, std::string_view Value = "<value><i4>7</i4></value>")
{
    // Value is repeated as it stands, so it may also be a comment, which adds nodes but no values.
    // The default is 25 bytes long: 80,000 of them make a reply of about 2 MB, 2,000 one of about
    // 50 KB.
    std::string Text = "<?xml version=\"1.0\"?><methodResponse><params><param><value><array><data>";
    for (int I = 0; I < Count; ++I)
        Text += Value;
    return Text + "</data></array></value></param></params></methodResponse>";
}

std::string StructReply(int Count)
{
    std::string Text = "<methodResponse><params><param><value><struct>";
    // The index in the name keeps the members distinct.
    for (int I = 0; I < Count; ++I)
        Text += "<member><name>m" + std::to_string(I) + "</name><value><string>text of the member</string></value></member>";
    return Text + "</struct></value></param></params></methodResponse>";
}

// A plain reply: rows with attributes and texts.
std::string RestReply(int Count)
{
    // Each row has two attributes and a text with a reference to decode, so that attributes count
    // in the budget as well as elements.
    std::string Text = "<result status=\"0\">";
    for (int I = 0; I < Count; ++I)
        Text += "<row id=\"" + std::to_string(I) + "\" kind=\"a row kind\">a text &amp; more</row>";
    return Text + "</result>";
}

// Under a budget of 4 MiB a reply of 80 KB to 2 MB passes it: each value
// becomes nodes, their places in lists and texts, many times its bytes.
TEST(XmlRpcReplyBudget, RefusesAReplyPastTheBudgetAndLeavesTheDocumentEmpty)
{
    // The limit is in MiB and holds until the end of the test, when the scope object is destroyed.
    const TReplyBudgetScope Budget(4);
    const struct { const char* Name; std::string Text; bool Rpc; } Cases[] = {
        {"ints", ArrayReply(80'000), true},
        {"texts", ArrayReply(20'000, "<value><string>" + std::string(100, 's') + "</string></value>"), true},
        {"struct members", StructReply(20'000), true},
        {"comments", ArrayReply(40'000, "<!-- a comment between the values -->"), true},
        {"rest rows", RestReply(20'000), false},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TxmlPtr<TxmlDocument> Doc(C.Rpc ? new TXmlRpcResult(nullptr) : new TxmlDocument(nullptr));
        // Only LoadReplyFromString keeps to the budget. The error has a class of its own, so
        // callers can tell a reply too large from one that is malformed.
        ExpectRaises([&] { LoadReplyFromString(*Doc, C.Text); }, "EReplyOverBudget",
                     "Les valeurs de la réponse dépassent 4 Mio de mémoire.");
        // A refused reply leaves nothing half read: the document is empty and can be loaded again,
        // as the next step does with the same object.
        EXPECT_EQ(Doc->Count(), 0);
        // The same text read as a document, not as a reply, is not bounded.
        LoadfromString(*Doc, C.Text);
        EXPECT_EQ(Doc->Count(), 1);
    }
}

TEST(XmlRpcReplyBudget, ReadsAReplyWithinTheBudgetWhole)
{
    const TReplyBudgetScope Budget(4);
    auto Reply = New<TXmlRpcResult>();
    LoadReplyFromString(*Reply, ArrayReply(2'000));
    ASSERT_FALSE(Reply->IsError());
    auto* Values = dynamic_cast<TxmlRpcArray*>(Reply->Params()->GetValue(0));
    ASSERT_NE(Values, nullptr);
    EXPECT_EQ(Values->ValueCount(), 2'000);
    // The last value is read to show that the reply did not end early. An i4 has no integer class,
    // so its text is compared.
    EXPECT_EQ(Values->GetValue(1'999)->Text(), "7");

    auto Rest = New<TxmlDocument>();
    LoadReplyFromString(*Rest, RestReply(2'000));
    std::string Message;
    EXPECT_FALSE(TXmlRpcUtility::IsErrorXML(*Rest, Message));
    EXPECT_EQ(Rest->DocumentElement()->Count(), 2'000);
    EXPECT_EQ(Rest->DocumentElement()->Items(5)->Text(), "a text & more");
}

TEST(XmlRpcReplyBudget, NamesTheDefaultLimit)
{
    // No scope is active here, so this also shows that those of the other tests no longer have an
    // effect. The message is built from the limit in force: 1024 here, 4 in the test above.
    EXPECT_EQ(ReplyMemoryBudget(), DefaultReplyMemoryBudget);
    EXPECT_EQ(ReplyOverBudgetText(), "Les valeurs de la réponse dépassent 1024 Mio de mémoire.");
}

} // namespace

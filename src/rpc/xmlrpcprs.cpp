/*
 * Builds and reads XML-RPC calls and replies as trees of typed XML items, and writes such trees as
 * JSON. A document picks an element's class from its tag, and the accessors and the JSON writer
 * tell elements apart by that class. Values added to a container or a struct become a value
 * element holding one typed element, and reading walks the same two levels back. Call and result
 * documents cache pointers to their main elements and drop them when an item is freed. The rest
 * converts numbers, dates and strings to and from text, and turns other XML and RSS feeds into
 * XML-RPC trees.
 */
#include "xmlrpcprs.h"

#include "xmldocstore.h"
#include "xmlescape.h"
#include "xmlleaf.h"

#include "iso8601.h"
#include "uq7tools.h"
#include "ustrhlp.h"
#include "utranslate.h"

#include "encoding.h"
#include "format.h"
#include "strlists.h"
#include "streams.h"
#include "sysutils.h"
#include "typinfo.h"
#include "ustring.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

// Each entry names the entry of its base class. All are constinit, thus ready before any code
// runs, so tables such as TagClasses can hold their addresses whatever the order of start-up. A
// new element class needs an entry here and, to be chosen by its tag, a row in TagClasses.
constinit const TClassInfo TxmlRpcItem::ClassInfo = MakeClassInfo<TxmlRpcItem>("TxmlRpcItem", &TxmlItem::ClassInfo);
constinit const TClassInfo TxmlRpcIntItem::ClassInfo =
    MakeClassInfo<TxmlRpcIntItem>("TxmlRpcIntItem", &TxmlRpcItem::ClassInfo);
constinit const TClassInfo TxmlRpcDoubleItem::ClassInfo =
    MakeClassInfo<TxmlRpcDoubleItem>("TxmlRpcDoubleItem", &TxmlRpcItem::ClassInfo);
constinit const TClassInfo TxmlRpcBooleanItem::ClassInfo =
    MakeClassInfo<TxmlRpcBooleanItem>("TxmlRpcBooleanItem", &TxmlRpcItem::ClassInfo);
constinit const TClassInfo TxmlRpcStringItem::ClassInfo =
    MakeClassInfo<TxmlRpcStringItem>("TxmlRpcStringItem", &TxmlRpcItem::ClassInfo);
constinit const TClassInfo TxmlRpcDateTimeItem::ClassInfo =
    MakeClassInfo<TxmlRpcDateTimeItem>("TxmlRpcDateTimeItem", &TxmlRpcItem::ClassInfo);
constinit const TClassInfo TxmlRpcBase64Item::ClassInfo =
    MakeClassInfo<TxmlRpcBase64Item>("TxmlRpcBase64Item", &TxmlRpcItem::ClassInfo);
constinit const TClassInfo TxmlRpcValueItem::ClassInfo =
    MakeClassInfo<TxmlRpcValueItem>("TxmlRpcValueItem", &TxmlRpcItem::ClassInfo);
constinit const TClassInfo TxmlRpcMemberItem::ClassInfo =
    MakeClassInfo<TxmlRpcMemberItem>("TxmlRpcMemberItem", &TxmlRpcItem::ClassInfo);
constinit const TClassInfo TxmlRpcNameItem::ClassInfo =
    MakeClassInfo<TxmlRpcNameItem>("TxmlRpcNameItem", &TxmlRpcItem::ClassInfo);
constinit const TClassInfo TxmlRpcDataItem::ClassInfo =
    MakeClassInfo<TxmlRpcDataItem>("TxmlRpcDataItem", &TxmlRpcItem::ClassInfo);
constinit const TClassInfo TxmlRpcMethodCall::ClassInfo =
    MakeClassInfo<TxmlRpcMethodCall>("TxmlRpcMethodCall", &TxmlRpcItem::ClassInfo);
constinit const TClassInfo TxmlRpcMethodName::ClassInfo =
    MakeClassInfo<TxmlRpcMethodName>("TxmlRpcMethodName", &TxmlRpcItem::ClassInfo);
constinit const TClassInfo TxmlRpcParamItem::ClassInfo =
    MakeClassInfo<TxmlRpcParamItem>("TxmlRpcParamItem", &TxmlRpcItem::ClassInfo);
constinit const TClassInfo TxmlRpcMethodResponse::ClassInfo =
    MakeClassInfo<TxmlRpcMethodResponse>("TxmlRpcMethodResponse", &TxmlRpcItem::ClassInfo);
constinit const TClassInfo TxmlRpcContainer::ClassInfo =
    MakeClassInfo<TxmlRpcContainer>("TxmlRpcContainer", &TxmlRpcItem::ClassInfo);
constinit const TClassInfo TxmlRpcArray::ClassInfo =
    MakeClassInfo<TxmlRpcArray>("TxmlRpcArray", &TxmlRpcContainer::ClassInfo);
constinit const TClassInfo TxmlRpcParams::ClassInfo =
    MakeClassInfo<TxmlRpcParams>("TxmlRpcParams", &TxmlRpcContainer::ClassInfo);
constinit const TClassInfo TxmlRpcFault::ClassInfo =
    MakeClassInfo<TxmlRpcFault>("TxmlRpcFault", &TxmlRpcContainer::ClassInfo);
constinit const TClassInfo TxmlRpcStruct::ClassInfo =
    MakeClassInfo<TxmlRpcStruct>("TxmlRpcStruct", &TxmlRpcItem::ClassInfo);
constinit const TClassInfo TXmlRpcDocument::ClassInfo =
    MakeClassInfo<TXmlRpcDocument>("TXmlRpcDocument", &TxmlDocument::ClassInfo);
constinit const TClassInfo TXmlRpcCall::ClassInfo =
    MakeClassInfo<TXmlRpcCall>("TXmlRpcCall", &TXmlRpcDocument::ClassInfo);
constinit const TClassInfo TXmlRpcResult::ClassInfo =
    MakeClassInfo<TXmlRpcResult>("TXmlRpcResult", &TXmlRpcDocument::ClassInfo);

// Null until a unit sets it; ContentToString then writes a bare page of its own.
THtmlErrorPageHook HtmlErrorPageHook = nullptr;

namespace {

struct TTagClass
{
    std::string_view Tag;
    TClass Class;
};

// Searched by GetItemClass without regard to letter case. The static_casts to TxmlRpcParams and
// TxmlRpcFault further down rely on the rows for "params" and "fault".
constexpr std::array<TTagClass, 18> TagClasses = {{
    {"int", &TxmlRpcIntItem::ClassInfo},
    {"double", &TxmlRpcDoubleItem::ClassInfo},
    {"boolean", &TxmlRpcBooleanItem::ClassInfo},
    {"string", &TxmlRpcStringItem::ClassInfo},
    {"dateTime.iso8601", &TxmlRpcDateTimeItem::ClassInfo},
    {"base64", &TxmlRpcBase64Item::ClassInfo},
    {"struct", &TxmlRpcStruct::ClassInfo},
    {"array", &TxmlRpcArray::ClassInfo},
    {"value", &TxmlRpcValueItem::ClassInfo},
    {"member", &TxmlRpcMemberItem::ClassInfo},
    {"name", &TxmlRpcNameItem::ClassInfo},
    {"data", &TxmlRpcDataItem::ClassInfo},
    {"methodCall", &TxmlRpcMethodCall::ClassInfo},
    {"methodName", &TxmlRpcMethodName::ClassInfo},
    {"params", &TxmlRpcParams::ClassInfo},
    {"param", &TxmlRpcParamItem::ClassInfo},
    {"methodResponse", &TxmlRpcMethodResponse::ClassInfo},
    {"fault", &TxmlRpcFault::ClassInfo},
}};

// The position of a name is the value of its TXmlResponseFormatType, since both conversions cast
// between the two. Names and enumerators must keep the same order.
constexpr std::array<std::string_view, 7> ResponseFormatNames = {"xmlrpc", "json", "rest", "soap",
                                                                 "rss",    "html", "text"};

template <class T>
T* As(TxmlItem* Item)
{
    // Null for a null item or one of another class. A derived class matches its base too, so
    // asking for TxmlRpcContainer also finds arrays, params and faults.
    return dynamic_cast<T*>(Item);
}

template <class T>
const T* As(const TxmlItem* Item)
{
    return dynamic_cast<const T*>(Item);
}

TxmlItem* FirstChild(const TxmlItem* Item)
{
    // Item itself must not be null; only a missing child is answered with null.
    return Item->Count() > 0 ? Item->Items(0) : nullptr;
}

bool IsTypedValue(const TxmlItem* Item)
{
    // The scalar types of IsScalarValue plus struct and array: what may stand inside a value
    // element.
    return As<TxmlRpcIntItem>(Item) || As<TxmlRpcDoubleItem>(Item) || As<TxmlRpcBooleanItem>(Item) ||
           As<TxmlRpcStringItem>(Item) || As<TxmlRpcDateTimeItem>(Item) || As<TxmlRpcBase64Item>(Item) ||
           As<TxmlRpcStruct>(Item) || As<TxmlRpcArray>(Item);
}

// Digits with an optional sign: the texts that need ".0" to read as floats.
bool IsIntegerDigits(std::string_view Text)
{
    // "12", "-0" and "+7" pass; "-", "1.5" and "1E5" do not.
    if (!Text.empty() && (Text.front() == '-' || Text.front() == '+'))
        Text.remove_prefix(1);
    if (Text.empty())
        return false;
    for (char C : Text)
        if (C < '0' || C > '9')
            return false;
    return true;
}

// The number grammar of JSON: -?(0|[1-9]d*)(.d+)?([eE][+-]?d+)?
bool IsJsonNumberText(std::string_view T)
{
    // P moves over one part of the grammar at a time, and each part that has begun needs at least
    // one digit: "-", "1." and "1e" are refused, "-0.5e+3" is taken.
    std::size_t P = 0;
    if (P < T.size() && T[P] == '-')
        ++P;
    if (P >= T.size() || !IsAsciiDigit(T[P]))
        return false;
    // Nothing more is taken after a leading 0, so "007" stops at P = 1 and fails the test on the
    // full length at the end.
    if (T[P] == '0')
        ++P;
    else
        while (P < T.size() && IsAsciiDigit(T[P]))
            ++P;
    if (P < T.size() && T[P] == '.') {
        ++P;
        if (P >= T.size() || !IsAsciiDigit(T[P]))
            return false;
        while (P < T.size() && IsAsciiDigit(T[P]))
            ++P;
    }
    if (P < T.size() && (T[P] == 'e' || T[P] == 'E')) {
        ++P;
        if (P < T.size() && (T[P] == '+' || T[P] == '-'))
            ++P;
        if (P >= T.size() || !IsAsciiDigit(T[P]))
            return false;
        while (P < T.size() && IsAsciiDigit(T[P]))
            ++P;
    }
    return P == T.size();
}

void WriteNumberOrString(std::string& Out, const std::string& Text)
{
    // Number elements hold free text: "+5" or "abc" is no JSON number and goes out between quotes,
    // where it would otherwise break the reply.
    Out += IsJsonNumberText(Text) ? Text : TXmlRpcUtility::StrToJsStr(Text);
}

bool IsJavaScriptIdentifier(std::string_view Part)
{
    // An empty part is refused, which is what makes IsCallbackName refuse "a..b", ".a" and "a.".
    if (Part.empty() || IsAsciiDigit(Part.front()))
        return false;
    for (char C : Part) {
        const bool Letter = (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z');
        if (!Letter && !IsAsciiDigit(C) && C != '_' && C != '$')
            return false;
    }
    return true;
}

// Identifiers joined by ".", as a JSONP callback may be named.
bool IsCallbackName(std::string_view Name)
{
    for (;;) {
        // Without a further dot, substr takes the rest as the last part. "app.cb1" is tested as
        // "app", then as "cb1".
        const auto Dot = Name.find('.');
        if (!IsJavaScriptIdentifier(Name.substr(0, Dot)))
            return false;
        if (Dot == std::string_view::npos)
            return true;
        Name.remove_prefix(Dot + 1);
    }
}

bool ParseField(std::string_view Text, int& Value)
{
    // The field must be used up to its last character: "1x" fails although from_chars reads a 1. A
    // sign can pass, as in "-1", and is left to the date and time encoders.
    const char* End = Text.data() + Text.size();
    const auto [Ptr, Error] = std::from_chars(Text.data(), End, Value);
    return Error == std::errc() && Ptr == End;
}

// A container or a struct receives the converted values of XmlElementToRpc.
struct TRpcTarget
{
    // Struct is used when set, else Container, so one of them must be non-null before an Add call;
    // XmlElementToRpc tests that first.
    TxmlRpcStruct* Struct;
    TxmlRpcContainer* Container;
    // Used for a struct only, as values in a container have no name. It is a view: the string
    // behind it must outlive the target.
    std::string_view Key;

    TxmlRpcArray* AddArray() const
    {
        return Struct ? Struct->AddArray(Key) : Container->AddArray();
    }
    TxmlRpcStruct* AddStruct() const
    {
        return Struct ? Struct->AddStruct(Key) : Container->AddStruct();
    }
    void AddInt(std::int32_t V) const { Struct ? void(Struct->AddInt(Key, V)) : void(Container->AddInt(V)); }
    void AddBoolean(bool V) const { Struct ? void(Struct->AddBoolean(Key, V)) : void(Container->AddBoolean(V)); }
    void AddDouble(double V) const { Struct ? void(Struct->AddDouble(Key, V)) : void(Container->AddDouble(V)); }
    void AddDateTime(TDateTime V) const
    {
        Struct ? void(Struct->AddDateTime(Key, V)) : void(Container->AddDateTime(V));
    }
    void AddString(std::string_view V) const
    {
        Struct ? void(Struct->AddString(Key, V)) : void(Container->AddString(V));
    }
};

} // namespace

std::string HtmlEscape(std::string_view Text)
{
    // One pass over the input, so the "&" of an entity just written is not escaped again: "a&b"
    // gives "a&amp;b". Bytes of multi-byte characters pass unchanged.
    std::string Result;
    Result.reserve(Text.size());
    for (char C : Text) {
        switch (C) {
        case '&': Result += "&amp;"; break;
        case '<': Result += "&lt;"; break;
        case '>': Result += "&gt;"; break;
        case '"': Result += "&quot;"; break;
        default: Result += C;
        }
    }
    return Result;
}

// ---------------------------------------------------------------- TxmlRpcItem

Variant TxmlRpcItem::GetAsVariant() const
{
    // An element without a value type of its own reads as an empty string.
    return Variant(std::string());
}

// The writer calls these around the children. An element class that does not replace one of them
// adds no text at that place.
void TxmlRpcItem::WriteJSONEmpty(std::string&, bool) const {}
void TxmlRpcItem::WriteJSONOpen(std::string&) const {}
void TxmlRpcItem::WriteJSONClose(std::string&) const {}
void TxmlRpcItem::WriteJSONSeparator(std::string&) const {}

bool TxmlRpcItem::JSONOnlyResult(bool) const
{
    // A true answer drops the element's own opening and closing and is what its children receive
    // as OnlyResult; false makes the whole subtree write in full.
    return false;
}

namespace {

// What: French, translated here, a %s in it standing for Text.
[[noreturn]] void RefuseJSONShape(const TxmlItem& Element, std::string_view What, const std::string& Text = {})
{
    // The inner text is translated before Text is put into it, so that the translation is looked
    // up by the fixed sentence. It is formatted only when it has a place for Text.
    throw Exception(Format(TranslateString("Le document XML-RPC ne peut pas s'écrire en JSON : <%s> %s."),
                           {Element.ItemName(), What.find("%s") == std::string_view::npos
                                                    ? TranslateString(What)
                                                    : Format(TranslateString(What), {Text})}));
}

bool IsScalarValue(const TxmlItem* Item)
{
    // These hold text and no elements, which CheckJSONShape checks before the text is written as
    // one literal.
    return As<TxmlRpcIntItem>(Item) || As<TxmlRpcDoubleItem>(Item) || As<TxmlRpcBooleanItem>(Item) ||
           As<TxmlRpcStringItem>(Item) || As<TxmlRpcDateTimeItem>(Item) || As<TxmlRpcBase64Item>(Item);
}

// Every child element is an Kind; at most Most of them (-1: any number),
// at least Least.
template <class Kind>
void RequireChildren(const TxmlItem& Element, int Least, int Most, std::string_view What)
{
    // The number is tested before the kinds, and both failures give the same message. With Least 0
    // an empty element passes.
    const int N = Element.Count();
    if (N < Least || (Most >= 0 && N > Most))
        RefuseJSONShape(Element, What);
    for (int I = 0; I < N; ++I)
        if (!As<Kind>(Element.Items(I)))
            RefuseJSONShape(Element, What);
}

// The writer puts each element's fixed texts around its children: a reply
// whose elements are not where XML-RPC puts them would give text that no
// JSON reader takes (a member without a name, a value holding two values
// side by side, a param without a value). Such an element is refused,
// saying which, rather than written.
void CheckJSONShape(const TxmlRpcItem& E)
{
    // Looks at one element and its direct children only. WriteJSON calls it again on each child it
    // writes, so the tree is checked on the way down, level by level.
    if (IsScalarValue(&E) || As<TxmlRpcNameItem>(&E)) {
        if (E.Count() > 0)
            RefuseJSONShape(E, "contient un élément là où un texte est attendu");
    } else if (As<TxmlRpcValueItem>(&E)) {
        // Without a typed value it is a string of its text.
        if (!E.WritesJSONAsLeaf() && E.Count() != 1)
            RefuseJSONShape(E, "contient plus d'une valeur");
    } else if (As<TxmlRpcMemberItem>(&E)) {
        // The name writes its key and the colon, and the value follows with nothing between them,
        // so both the order and the number matter.
        if (E.Count() != 2 || !As<TxmlRpcNameItem>(E.Items(0)) || !As<TxmlRpcValueItem>(E.Items(1)))
            RefuseJSONShape(E, "n'est pas un <name> suivi d'un <value>");
    } else if (As<TxmlRpcStruct>(&E)) {
        RequireChildren<TxmlRpcMemberItem>(E, 0, -1, "contient un élément autre que <member>");
    } else if (As<TxmlRpcArray>(&E)) {
        // No data element at all is accepted as an empty array.
        RequireChildren<TxmlRpcDataItem>(E, 0, 1, "ne contient pas un seul <data>");
    } else if (As<TxmlRpcDataItem>(&E)) {
        RequireChildren<TxmlRpcValueItem>(E, 0, -1, "contient un élément autre que <value>");
    } else if (As<TxmlRpcParams>(&E)) {
        // A reply carries one result at most, whereas a call may have many arguments.
        const bool InReply = As<TxmlRpcMethodResponse>(E.ItemParent()) != nullptr;
        RequireChildren<TxmlRpcParamItem>(E, 0, InReply ? 1 : -1,
                                          InReply ? "d'une réponse contient plus d'un <param>"
                                                  : "contient un élément autre que <param>");
    } else if (As<TxmlRpcParamItem>(&E) || As<TxmlRpcFault>(&E)) {
        RequireChildren<TxmlRpcValueItem>(E, 1, 1, "ne contient pas un seul <value>");
    } else if (As<TxmlRpcMethodResponse>(&E)) {
        // The opening text of a reply ends in a comma, so exactly one labelled part has to follow
        // it.
        if (E.Count() != 1 || !(As<TxmlRpcParams>(E.Items(0)) || As<TxmlRpcFault>(E.Items(0))))
            RefuseJSONShape(E, "ne contient pas un seul <params> ou <fault>");
    }
}

} // namespace

void TxmlRpcItem::WriteJSON(std::string& Out, bool OnlyResult) const
{
    // Comes before any text of this element. A refusal further down still leaves the part already
    // written in Out; JSONText and SaveAsJSONToStream collect it in a local string, so none of it
    // reaches their stream.
    CheckJSONShape(*this);
    if (WritesJSONAsLeaf()) {
        WriteJSONEmpty(Out, OnlyResult);
        return;
    }
    // Own decides for this element's opening and closing, and is handed to the children in place
    // of OnlyResult.
    const bool Own = JSONOnlyResult(OnlyResult);
    if (!Own)
        WriteJSONOpen(Out);
    bool First = true;
    for (int I = 0; I < Count(); ++I) {
        // Children that are not XML-RPC items are passed over without touching First, so they
        // leave no stray separator. A struct with two members gives "{", the first, ",", the
        // second, "}".
        const auto* Child = As<TxmlRpcItem>(Items(I));
        if (!Child)
            continue;
        if (!First)
            WriteJSONSeparator(Out);
        First = false;
        Child->WriteJSON(Out, Own);
    }
    if (!Own)
        WriteJSONClose(Out);
}

bool TxmlRpcItem::AsBoolean() const
{
    // Takes both the XML-RPC "1" and the word "true", the latter in lower case only.
    const std::string Text = GetAsString();
    return Text == "1" || Text == "true";
}

void TxmlRpcItem::SaveAsJSONToStream(TStream& iStream) const
{
    // Built whole before the stream is touched: when the tree is refused, nothing has been
    // written.
    std::string Json;
    WriteJSON(Json, /*OnlyResult=*/true);
    WriteStringToStream(iStream, Json, &TEncoding::UTF8());
}

void TxmlRpcItem::CreateFormatException()
{
    // Does not return, so the code after a guarded call can use the pointer or index that was
    // tested.
    throw Exception(TranslateString("Format de requête XML-RPC incorrect"));
}

// ---------------------------------------------------------------- typed values

Variant TxmlRpcIntItem::GetAsVariant() const
{
    // A text that is no integer reads as 0 and raises nothing.
    return Variant(StrToIntDef(TrimText(), 0));
}

void TxmlRpcIntItem::WriteJSONEmpty(std::string& Out, bool) const
{
    WriteNumberOrString(Out, TrimText());
}

Variant TxmlRpcDoubleItem::GetAsVariant() const
{
    return Variant(StrToFloatDot(TrimText()));
}

void TxmlRpcDoubleItem::WriteJSONEmpty(std::string& Out, bool) const
{
    // The text goes out as it stands and not by way of a double, so "0.10" keeps its digits. A
    // text such as "INF" is no JSON number and gets quotes.
    WriteNumberOrString(Out, TrimText());
}

Variant TxmlRpcBooleanItem::GetAsVariant() const
{
    return Variant(TrimText() == "1");
}

void TxmlRpcBooleanItem::WriteJSONEmpty(std::string& Out, bool) const
{
    // One of the two JSON words is written whatever the text holds; only "1" gives true.
    Out += TrimText() == "1" ? "true" : "false";
}

Variant TxmlRpcStringItem::GetAsVariant() const
{
    // Not trimmed, unlike the numbers: blanks at either end belong to the string.
    return Variant(Text());
}

void TxmlRpcStringItem::WriteJSONEmpty(std::string& Out, bool) const
{
    Out += TXmlRpcUtility::StrToJsStr(Text());
}

Variant TxmlRpcDateTimeItem::GetAsVariant() const
{
    // A text that is no date would read as 1899-12-30 and pass for one.
    TDateTime Value = 0;
    if (!TXMLRPCHelper::TryStringToDateTime(TrimText(), Value))
        CreateFormatException();
    return Variant::FromDate(Value);
}

void TxmlRpcDateTimeItem::WriteJSONEmpty(std::string& Out, bool) const
{
    // JSON takes the date in UTC: one at either end of the calendar may fall
    // outside it there, and then has no text.
    TDateTime Value = 0;
    if (!TXMLRPCHelper::TryStringToDateTime(TrimText(), Value))
        RefuseJSONShape(*this, "contient %s, qui ne se lit pas comme une date", TrimText());
    // Made before the opening quote, so that a date with no UTC text raises while nothing of it is
    // in Out.
    std::string Date;
    try {
        Date = TXmlRpcUtility::DateTimeToJSON(Value);
    } catch (const EConvertError&) {
        RefuseJSONShape(*this, "contient %s, une date hors des années 1 à 9999 en UTC", TrimText());
    }
    Out += '"';
    Out += Date;
    Out += '"';
}

Variant TxmlRpcBase64Item::GetAsVariant() const
{
    return Variant(Text());
}

void TxmlRpcBase64Item::WriteJSONEmpty(std::string& Out, bool) const
{
    // Passed on as the Base64 text itself, not decoded, since JSON has no type for bytes.
    Out += TXmlRpcUtility::StrToJsStr(Text());
}

void TxmlRpcValueItem::WriteJSONEmpty(std::string& Out, bool) const
{
    // Reached when the value holds no typed element; XML-RPC reads such a value as a string.
    Out += TXmlRpcUtility::StrToJsStr(GetAsString());
}

bool TxmlRpcValueItem::WritesJSONAsLeaf() const
{
    // Elements of unknown kinds do not count: only a typed child makes the writer go down into the
    // value.
    for (int I = 0; I < Count(); ++I)
        if (IsTypedValue(Items(I)))
            return false;
    return true;
}

void TxmlRpcNameItem::WriteJSONEmpty(std::string& Out, bool) const
{
    // The member writes nothing of its own, so the colon has to come from here: name "id" and
    // integer 5 give "id" : 5, with the quotes around id.
    Out += TXmlRpcUtility::StrToJsStr(Text());
    Out += " : ";
}

void TxmlRpcDataItem::WriteJSONSeparator(std::string& Out) const
{
    // The commas of an array come from its data element and the brackets from the array: 1 and 2
    // give [1,2].
    Out += ',';
}

void TxmlRpcMethodResponse::WriteJSONOpen(std::string& Out) const
{
    // A reply holding the integer 5 becomes { "version" : "1.1","result" : 5}: this opening, then
    // the label from the params element, the value and the brace.
    Out += "{ \"version\" : \"1.1\",";
}

void TxmlRpcMethodResponse::WriteJSONClose(std::string& Out) const
{
    Out += '}';
}

// ---------------------------------------------------------------- containers

template <class T>
T* TxmlRpcContainer::AddValue(std::string_view Tag, std::string_view Text)
{
    // Checked first, so a refused value leaves the tree as it was.
    CheckAdd();
    // GetValueParent tells where the value goes and may create that element: a new param for
    // params, the shared data element for an array. AddInt(5) on params thus nests param, value
    // and int.
    auto* Value = new TxmlRpcValueItem(GetValueParent(), "value");
    auto* Item = new T(Value, Tag);
    // An empty string leaves the typed element without any text.
    if (!Text.empty())
        Item->SetText(Text);
    return Item;
}

TxmlRpcIntItem* TxmlRpcContainer::AddInt(std::int32_t Value)
{
    return AddValue<TxmlRpcIntItem>("int", std::to_string(Value));
}

TxmlRpcStringItem* TxmlRpcContainer::AddString(std::string_view Value)
{
    return AddValue<TxmlRpcStringItem>("string", Value);
}

TxmlRpcDoubleItem* TxmlRpcContainer::AddDouble(double Value)
{
    // The text reads back as the same double and shows a point or an exponent, also for whole
    // numbers.
    return AddValue<TxmlRpcDoubleItem>("double", TXMLRPCHelper::DoubleToString(Value));
}

TxmlRpcBooleanItem* TxmlRpcContainer::AddBoolean(bool Value)
{
    return AddValue<TxmlRpcBooleanItem>("boolean", Value ? "1" : "0");
}

TxmlRpcDateTimeItem* TxmlRpcContainer::AddDateTime(TDateTime Value)
{
    return AddValue<TxmlRpcDateTimeItem>("dateTime.iso8601", TXMLRPCHelper::DateTimeToString(Value));
}

TxmlRpcBase64Item* TxmlRpcContainer::AddBase64()
{
    // Comes back empty; the caller sets the encoded text on the returned item.
    return AddValue<TxmlRpcBase64Item>("base64", {});
}

TxmlRpcArray* TxmlRpcContainer::AddArray()
{
    return AddValue<TxmlRpcArray>("array", {});
}

TxmlRpcStruct* TxmlRpcContainer::AddStruct()
{
    return AddValue<TxmlRpcStruct>("struct", {});
}

// ---- array

TxmlItem* TxmlRpcArray::DataChild() const
{
    // The cached item counts only while it is still a child of this array. This search changes
    // nothing: unlike GetValueParent it answers null when there is no data element.
    if (FDataItem && FDataItem->ItemParent() == this)
        return FDataItem;
    for (int I = 0; I < Count(); ++I)
        if (As<TxmlRpcDataItem>(Items(I)))
            return Items(I);
    return nullptr;
}

TxmlItem* TxmlRpcArray::GetValueParent()
{
    if (FDataItem && FDataItem->ItemParent() == this)
        return FDataItem;
    FDataItem = nullptr;
    // A parsed array has its data element but no cached pointer yet, so it is adopted here.
    if (Count() == 1 && As<TxmlRpcDataItem>(Items(0))) {
        FDataItem = Items(0);
        return FDataItem;
    }
    // Content other than a lone data element is dropped before the first value goes in, so that
    // the array keeps the one form CheckJSONShape accepts.
    ClearItems();
    FDataItem = new TxmlRpcDataItem(this, "data");
    return FDataItem;
}

void TxmlRpcArray::Notification(TComponent* AComponent, TOperation Operation)
{
    TxmlRpcContainer::Notification(AComponent, Operation);
    // The item is being freed. Without this, the next ItemParent() test would read freed memory.
    if (Operation == opRemove && AComponent == FDataItem)
        FDataItem = nullptr;
}

int TxmlRpcArray::ValueCount() const
{
    // An array without a data element counts as empty.
    const TxmlItem* Data = DataChild();
    return Data ? Data->Count() : 0;
}

TxmlRpcItem* TxmlRpcArray::GetValue(int Index) const
{
    const TxmlItem* Data = DataChild();
    // Index counts from 0. A missing data element, an index outside the list and a value without
    // exactly one child all raise the format error, so the answer is not null.
    if (!Data || Index < 0 || Index >= Data->Count())
        CreateFormatException();
    const TxmlItem* Value = Data->Items(Index);
    if (Value->Count() != 1)
        CreateFormatException();
    auto* Item = As<TxmlRpcItem>(Value->Items(0));
    if (!Item)
        CreateFormatException();
    return Item;
}

void TxmlRpcArray::SaveToStrings(TStrings& oList) const
{
    // The old lines go first. Should GetValue raise midway, the list keeps the values read so far.
    oList.Clear();
    for (int I = 0; I < ValueCount(); ++I)
        oList.Add(VarToStr(GetValue(I)->GetAsVariant()));
}

void TxmlRpcArray::DeleteLastItem()
{
    TxmlItem* Data = DataChild();
    if (!Data || Data->Count() == 0)
        return;
    // Frees the value element and not just its content, so ValueCount drops by one.
    Data->Items(Data->Count() - 1)->Free();
}

void TxmlRpcArray::WriteJSONEmpty(std::string& Out, bool) const
{
    Out += "[]";
}

void TxmlRpcArray::WriteJSONOpen(std::string& Out) const
{
    Out += '[';
}

void TxmlRpcArray::WriteJSONClose(std::string& Out) const
{
    Out += ']';
}

// ---- params

bool TxmlRpcParams::InMethodResponse() const
{
    // Only the direct parent counts. The answer sets how many values may be added and whether the
    // JSON carries a label.
    return As<TxmlRpcMethodResponse>(ItemParent()) != nullptr;
}

void TxmlRpcParams::CheckAdd()
{
    // Guards the building side; a parsed reply with several params is caught by CheckJSONShape
    // when it is written.
    if (InMethodResponse() && Count() > 0)
        throw Exception("Response with multiple results not supported.");
}

TxmlItem* TxmlRpcParams::GetValueParent()
{
    // Every value gets a param of its own, whereas the values of an array share one data element.
    return new TxmlRpcParamItem(this, "param");
}

int TxmlRpcParams::ValueCount() const
{
    int Result = 0;
    // Children of other kinds are left out here and in GetValue, so the indexes below this count
    // are the ones GetValue accepts.
    for (int I = 0; I < Count(); ++I)
        if (As<TxmlRpcParamItem>(Items(I)))
            ++Result;
    return Result;
}

TxmlRpcItem* TxmlRpcParams::GetValue(int Index) const
{
    const TxmlItem* Param = nullptr;
    for (int I = 0, N = 0; I < Count() && !Param; ++I) {
        if (!As<TxmlRpcParamItem>(Items(I)))
            continue;
        // N counts param elements only. The loop ends at the match; a negative or too large Index
        // leaves Param null and raises below.
        if (N++ == Index)
            Param = Items(I);
    }
    if (!Param || Param->Count() != 1)
        CreateFormatException();
    const TxmlItem* Value = Param->Items(0);
    if (!As<TxmlRpcValueItem>(Value) || Value->Count() != 1)
        CreateFormatException();
    auto* Item = As<TxmlRpcItem>(Value->Items(0));
    if (!Item)
        CreateFormatException();
    return Item;
}

std::string TxmlRpcParams::SaveAsJson() const
{
    const TxmlRpcItem* Source = this;
    // Both counts at 1 mean that the only child is a param. If that param holds one value with one
    // struct in it, the struct is the source; else the params element itself is.
    if (ValueCount() == 1 && Count() == 1) {
        const TxmlItem* Param = Items(0);
        if (Param->Count() == 1 && Param->Items(0)->Count() == 1)
            if (const auto* Struct = As<TxmlRpcStruct>(Param->Items(0)->Items(0)))
                Source = Struct;
    }
    TMemoryStream Stream;
    Source->SaveAsJSONToStream(Stream);
    // Copied by size from the start of the memory, so the stream position after writing does not
    // matter.
    return std::string(Stream.Memory(), static_cast<std::size_t>(Stream.Size()));
}

void TxmlRpcParams::WriteJSONEmpty(std::string& Out, bool OnlyResult) const
{
    // Outside a reply no text is written. In a reply the result must still be there: "result" :
    // null with its envelope, plain null when only the result is wanted.
    if (!InMethodResponse())
        return;
    if (!OnlyResult)
        Out += "\"result\" : ";
    Out += "null";
}

void TxmlRpcParams::WriteJSONOpen(std::string& Out) const
{
    if (InMethodResponse())
        Out += "\"result\" : ";
}

void TxmlRpcParams::WriteJSONSeparator(std::string& Out) const
{
    // Several values stand only outside a reply; a list needs its commas.
    if (!InMethodResponse())
        Out += ',';
}

bool TxmlRpcParams::JSONOnlyResult(bool Given) const
{
    // The label is dropped only for a params element directly in a reply; elsewhere the children
    // are written in full.
    return Given && InMethodResponse();
}

void TxmlRpcFault::WriteJSONOpen(std::string& Out) const
{
    // Takes the place of "result" in the envelope. Code 4 and text x give "error" : {"faultCode" :
    // 4,"faultString" : "x"}.
    Out += "\"error\" : ";
}

// ---------------------------------------------------------------- struct

namespace {

TxmlItem* NameChild(const TxmlItem* Member)
{
    // The first name element, wherever it stands among the member's children.
    for (int I = 0; I < Member->Count(); ++I)
        if (As<TxmlRpcNameItem>(Member->Items(I)))
            return Member->Items(I);
    return nullptr;
}

std::string MemberName(const TxmlItem* Member)
{
    const TxmlItem* Name = NameChild(Member);
    // Empty both for a missing name and for an empty one, which is why AddMember also asks
    // NameChild.
    return Name ? Name->Text() : std::string();
}

} // namespace

template <class T>
T* TxmlRpcStruct::AddMember(std::string_view Key, std::string_view Tag, std::string_view Text)
{
    TxmlItem* Member = nullptr;
    // An existing member of that name is reused, so adding a key twice replaces its value. The
    // comparison is exact, whereas FindMember ignores letter case.
    for (int I = 0; I < Count() && !Member; ++I)
        if (As<TxmlRpcMemberItem>(Items(I)) && NameChild(Items(I)) && MemberName(Items(I)) == Key)
            Member = Items(I);
    if (!Member) {
        Member = new TxmlRpcMemberItem(this, "member");
        (new TxmlRpcNameItem(Member, "name"))->SetText(Key);
    }
    // The second child of a complete member is its value element; an incomplete member gets a new
    // one.
    TxmlItem* Holder = Member->Count() == 2 ? Member->Items(1) : new TxmlRpcValueItem(Member, "value");
    // Both the old typed element and any bare text must go, or the value would hold two things.
    // AddInt("n", 1) followed by AddString("n", "x") leaves one member with the string x.
    Holder->ClearItems();
    Holder->ClearText();
    auto* Item = new T(Holder, Tag);
    if (!Text.empty())
        Item->SetText(Text);
    return Item;
}

TxmlRpcIntItem* TxmlRpcStruct::AddInt(std::string_view Key, std::int32_t Value)
{
    return AddMember<TxmlRpcIntItem>(Key, "int", std::to_string(Value));
}

TxmlRpcStringItem* TxmlRpcStruct::AddString(std::string_view Key, std::string_view Value)
{
    return AddMember<TxmlRpcStringItem>(Key, "string", Value);
}

TxmlRpcDoubleItem* TxmlRpcStruct::AddDouble(std::string_view Key, double Value)
{
    return AddMember<TxmlRpcDoubleItem>(Key, "double", TXMLRPCHelper::DoubleToString(Value));
}

TxmlRpcBooleanItem* TxmlRpcStruct::AddBoolean(std::string_view Key, bool Value)
{
    return AddMember<TxmlRpcBooleanItem>(Key, "boolean", Value ? "1" : "0");
}

TxmlRpcDateTimeItem* TxmlRpcStruct::AddDateTime(std::string_view Key, TDateTime Value)
{
    return AddMember<TxmlRpcDateTimeItem>(Key, "dateTime.iso8601", TXMLRPCHelper::DateTimeToString(Value));
}

TxmlRpcBase64Item* TxmlRpcStruct::AddBase64(std::string_view Key)
{
    return AddMember<TxmlRpcBase64Item>(Key, "base64", {});
}

TxmlRpcArray* TxmlRpcStruct::AddArray(std::string_view Key)
{
    return AddMember<TxmlRpcArray>(Key, "array", {});
}

TxmlRpcStruct* TxmlRpcStruct::AddStruct(std::string_view Key)
{
    return AddMember<TxmlRpcStruct>(Key, "struct", {});
}

TxmlItem* TxmlRpcStruct::FindMember(std::string_view iName) const
{
    for (int I = 0; I < Count(); ++I) {
        TxmlItem* Member = Items(I);
        // Only complete members are considered, which lets FindValue take Items(1) without a test.
        // Of several matches the first one counts.
        if (As<TxmlRpcMemberItem>(Member) && Member->Count() == 2 && SameText(MemberName(Member), iName))
            return Member;
    }
    return nullptr;
}

TxmlRpcItem* TxmlRpcStruct::FindValue(std::string_view iName) const
{
    const TxmlItem* Member = FindMember(iName);
    if (!Member)
        return nullptr;
    const TxmlItem* Holder = Member->Items(1);
    // Null for a member whose value has no child element, just as for a missing member. GetValue
    // turns either into the format error.
    return Holder->Count() > 0 ? As<TxmlRpcItem>(Holder->Items(0)) : nullptr;
}

TxmlRpcItem* TxmlRpcStruct::GetValue(std::string_view iName) const
{
    TxmlRpcItem* Item = FindValue(iName);
    if (!Item)
        CreateFormatException();
    return Item;
}

std::string TxmlRpcStruct::GetValuesAsString(std::string_view iName) const
{
    const TxmlRpcItem* Item = FindValue(iName);
    // A missing member reads as an empty text, so it cannot be told from an empty one; FindValue
    // can tell.
    return Item ? Item->GetAsString() : std::string();
}

std::int32_t TxmlRpcStruct::GetValuesAsInteger(std::string_view iName) const
{
    try {
        // Missing members, texts that are no integer and failures while reading all give 0.
        return StrToIntDef(GetValuesAsString(iName), 0);
    } catch (...) {
        return 0;
    }
}

bool TxmlRpcStruct::GetValuesAsBoolean(std::string_view iName) const
{
    try {
        return GetValuesAsString(iName) == "1";
    } catch (...) {
        return false;
    }
}

std::string TxmlRpcStruct::GetNames(int Index) const
{
    for (int I = 0, N = 0; I < Count(); ++I) {
        if (!As<TxmlRpcMemberItem>(Items(I)))
            continue;
        // Counts member elements only, in step with NamesCount. An index past the last one gives
        // an empty name.
        if (N++ == Index)
            return MemberName(Items(I));
    }
    return {};
}

int TxmlRpcStruct::NamesCount() const
{
    int Result = 0;
    for (int I = 0; I < Count(); ++I)
        if (As<TxmlRpcMemberItem>(Items(I)))
            ++Result;
    return Result;
}

void TxmlRpcStruct::RemoveValue(std::string_view iName)
{
    // Frees the member with its name and value; an unknown name changes nothing.
    if (TxmlItem* Member = FindMember(iName))
        Member->Free();
}

void TxmlRpcStruct::WriteJSONEmpty(std::string& Out, bool) const
{
    // A struct without members is written as null, so readers of the JSON must expect null where
    // an object could stand.
    Out += "null";
}

void TxmlRpcStruct::WriteJSONOpen(std::string& Out) const
{
    Out += '{';
}

void TxmlRpcStruct::WriteJSONClose(std::string& Out) const
{
    Out += '}';
}

void TxmlRpcStruct::WriteJSONSeparator(std::string& Out) const
{
    Out += ',';
}

// ---------------------------------------------------------------- documents

TXmlRpcDocument::TXmlRpcDocument(TComponent* AOwner) : TxmlDocument(AOwner)
{
    SetFormatOptions(TxmlFormatOptions{xfoCompact});
    // SaveAsJSONToStream encodes by this name, so setting another one later changes the bytes of
    // the JSON as well.
    SetEncoding("utf-8");
}

TXmlRpcDocument::~TXmlRpcDocument() = default;

TClass TXmlRpcDocument::GetItemClass(std::string_view Name) const
{
    for (const auto& Entry : TagClasses)
        if (SameText(Entry.Tag, Name))
            return Entry.Class;
    // An unlisted tag still gives an XML-RPC item, but one that none of the typed tests recognise,
    // so the accessors refuse it where they need a type.
    return &TxmlRpcItem::ClassInfo;
}

std::string TXmlRpcDocument::JSONText(std::string_view jsonCb, bool iOnlyResult)
{
    // A document that keeps its envelope overrules a caller who asks for the result alone.
    if (iOnlyResult && KeepsEnvelope())
        iOnlyResult = false;
    std::string Json;
    if (!jsonCb.empty()) {
        // The callback is written as given, so a caller taking it from a request should use
        // JSonCallBackName, which lets only script names through. "cb" gives cb(...); around the
        // JSON.
        Json += jsonCb;
        Json += '(';
    }
    // Only a single top element is written. An empty document gives {}, which keeps the callback's
    // argument valid.
    if (Count() == 1) {
        if (const auto* Root = As<TxmlRpcItem>(Items(0)))
            Root->WriteJSON(Json, iOnlyResult);
    } else {
        Json += "{}";
    }
    if (!jsonCb.empty())
        Json += ");";
    return Json;
}

void TXmlRpcDocument::SaveAsJSONToStream(TStream& o, std::string_view jsonCb, bool iOnlyResult)
{
    WriteStringToStream(o, JSONText(jsonCb, iOnlyResult), &EncodingFromName(Encoding()));
}

void TXmlRpcDocument::SaveAsJSONToUnicodeStream(TStream& o, std::string_view jsonCb, bool iOnlyResult)
{
    // Uses the Unicode encoding whatever encoding the document names, unlike SaveAsJSONToStream.
    WriteStringToStream(o, JSONText(jsonCb, iOnlyResult), &TEncoding::Unicode());
}

TxmlItem* TXmlRpcDocument::NewTopItem(std::string_view Tag)
{
    return TxmlItem::CreateOfClass(GetItemClass(Tag), this, Tag);
}

TxmlItem* TXmlRpcDocument::NewChildItem(TxmlItem* Parent, std::string_view Tag)
{
    // The class follows from the tag, so callers may static_cast the result to the class listed
    // for that tag.
    return TxmlItem::CreateOfClass(GetItemClass(Tag), Parent, Tag);
}

void TXmlRpcDocument::Watch(TxmlItem*& Cache, TxmlItem* Item)
{
    Cache = Item;
    // Asks to be told when Item is freed; Notification then clears the cache. A pointer cached
    // without this call could outlive its item.
    Item->FreeNotification(this);
}

// ---- call

TXmlRpcCall::~TXmlRpcCall() = default;

void TXmlRpcCall::Notification(TComponent* AComponent, TOperation Operation)
{
    TXmlRpcDocument::Notification(AComponent, Operation);
    if (Operation != opRemove)
        return;
    // Compared by address only, as the component is already on its way out. More than one cache
    // may be tested, and those that match become null.
    for (TxmlItem** Cache : {&FMethodCall, &FXmlParams, &FItemMethodName})
        if (*Cache == AComponent)
            *Cache = nullptr;
}

TxmlItem* TXmlRpcCall::MethodCallItem()
{
    // The cached item is trusted only while it is still at the top of this document.
    if (FMethodCall && IndexOfChild(FMethodCall) >= 0)
        return FMethodCall;
    // A document with several top elements, or with one of another kind, is emptied and started
    // again. Looking for the call can therefore change the document.
    if (Count() > 1 || (Count() == 1 && !As<TxmlRpcMethodCall>(Items(0))))
        ClearXML();
    Watch(FMethodCall, Count() == 1 ? Items(0) : NewTopItem("methodCall"));
    return FMethodCall;
}

TxmlItem* TXmlRpcCall::MethodNameItem()
{
    TxmlItem* Call = MethodCallItem();
    if (FItemMethodName && FItemMethodName->ItemParent() == Call)
        return FItemMethodName;
    // In a parsed call the name is the first child; it is adopted and cached.
    if (Call->Count() > 0 && As<TxmlRpcMethodName>(Call->Items(0))) {
        Watch(FItemMethodName, Call->Items(0));
        return FItemMethodName;
    }
    TxmlItem* Name = NewChildItem(Call, "methodName");
    // A new child is added last, but the name has to stand before the params, hence the move to
    // position 0.
    Call->MoveItem(0, Name);
    Watch(FItemMethodName, Name);
    return FItemMethodName;
}

std::string TXmlRpcCall::MethodCall()
{
    // Not a plain read: a document without a call gets an empty one, name included.
    return MethodNameItem()->Text();
}

void TXmlRpcCall::SetMethodCall(std::string_view Value)
{
    MethodNameItem()->SetText(Value);
    // Creates the params element when it is missing, so that a call without arguments is complete
    // too.
    Params();
}

TxmlRpcParams* TXmlRpcCall::Params()
{
    TxmlItem* Call = MethodCallItem();
    if (FXmlParams && FXmlParams->ItemParent() == Call)
        return static_cast<TxmlRpcParams*>(FXmlParams);
    // The name holds position 0, so the params element is looked for at 1 and nowhere else.
    if (Call->Count() >= 2 && As<TxmlRpcParams>(Call->Items(1))) {
        Watch(FXmlParams, Call->Items(1));
        return static_cast<TxmlRpcParams*>(FXmlParams);
    }
    if (Call->Count() >= 2) {
        // Copied out before ClearItems frees the element that holds it. The name is then written
        // back and everything else after it is dropped.
        const std::string Name = MethodCall();
        Call->ClearItems();
        MethodNameItem()->SetText(Name);
    }
    Watch(FXmlParams, NewChildItem(Call, "params"));
    return static_cast<TxmlRpcParams*>(FXmlParams);
}

void TXmlRpcCall::ClearXML()
{
    // Reset before the items are freed, so no cache points at an item while it goes.
    FMethodCall = FXmlParams = FItemMethodName = nullptr;
    Clear();
}

std::string TXmlRpcCall::FirstStructMember(std::string_view Name)
{
    // Looks only into the first argument and only if it is a struct. GetValue raises on a
    // malformed one, which both callers catch.
    TxmlRpcParams* P = Params();
    if (P->ValueCount() == 0)
        return {};
    const auto* Struct = As<TxmlRpcStruct>(P->GetValue(0));
    return Struct ? Struct->GetValuesAsString(Name) : std::string();
}

bool TXmlRpcCall::isRSSRequest()
{
    try {
        // Any failure means no: a malformed request is left for the normal reading to report.
        return FirstStructMember("xrch_rss") == "1";
    } catch (...) {
        return false;
    }
}

std::string TXmlRpcCall::JSonCallBackName()
{
    try {
        std::string Name = FirstStructMember("jsoncb");
        // The name goes before the JSON of a reply: only a script name may.
        return IsCallbackName(Name) ? Name : std::string();
    } catch (...) {
        return {};
    }
}

// ---- result

TXmlRpcResult::~TXmlRpcResult() = default;

void TXmlRpcResult::Notification(TComponent* AComponent, TOperation Operation)
{
    TXmlRpcDocument::Notification(AComponent, Operation);
    if (Operation != opRemove)
        return;
    for (TxmlItem** Cache : {&FMethodResponse, &FXmlFault, &FXmlParams})
        if (*Cache == AComponent)
            *Cache = nullptr;
}

TxmlItem* TXmlRpcResult::MethodResponseItem()
{
    if (FMethodResponse && IndexOfChild(FMethodResponse) >= 0)
        return FMethodResponse;
    // As in a call, anything but a lone methodResponse empties the document before a new one is
    // made.
    if (Count() > 1 || (Count() == 1 && !As<TxmlRpcMethodResponse>(Items(0))))
        ClearXML();
    Watch(FMethodResponse, Count() == 1 ? Items(0) : NewTopItem("methodResponse"));
    return FMethodResponse;
}

TxmlRpcParams* TXmlRpcResult::Params()
{
    TxmlItem* Response = MethodResponseItem();
    if (FXmlParams && FXmlParams->ItemParent() == Response)
        return static_cast<TxmlRpcParams*>(FXmlParams);
    // Whatever is not a lone params element is cleared, a fault included. On a reply that was
    // received, ask IsError first, or its error is lost.
    if (!(Response->Count() == 1 && As<TxmlRpcParams>(Response->Items(0))))
        Response->ClearItems();
    Watch(FXmlParams, Response->Count() == 1 ? Response->Items(0) : NewChildItem(Response, "params"));
    return static_cast<TxmlRpcParams*>(FXmlParams);
}

bool TXmlRpcResult::IsError()
{
    TxmlItem* Response = MethodResponseItem();
    // A reply without any content counts as an error as well. FaultStruct then answers null, so
    // the code is -1 and the message empty.
    return Response->Count() == 0 || As<TxmlRpcFault>(Response->Items(0));
}

TxmlRpcStruct* TXmlRpcResult::FaultStruct()
{
    TxmlItem* Response = MethodResponseItem();
    if (Response->Count() == 0 || !As<TxmlRpcFault>(Response->Items(0)))
        return nullptr;
    const TxmlItem* Fault = Response->Items(0);
    const TxmlItem* Value = FirstChild(Fault);
    auto* Struct = Value ? As<TxmlRpcStruct>(FirstChild(Value)) : nullptr;
    // A fault must hold a value with a struct in it. A fault without one raises, while a reply
    // without a fault gave null above.
    if (!Struct)
        TxmlRpcItem::CreateFormatException();
    return Struct;
}

std::int32_t TXmlRpcResult::ErrorCode()
{
    const TxmlRpcStruct* Struct = FaultStruct();
    if (!Struct)
        return -1;
    // A fault struct without the member raises, and a code that is no number reads as -1.
    return StrToIntDef(Struct->GetValue("faultCode")->GetAsString(), -1);
}

std::string TXmlRpcResult::ErrorMessage()
{
    const TxmlRpcStruct* Struct = FaultStruct();
    if (!Struct)
        return {};
    return Struct->GetValue("faultString")->GetAsString();
}

void TXmlRpcResult::EncodeError(std::int32_t iErrorCode, std::string_view iErrorString)
{
    // Starts from an empty document, so a result already put in cannot stand beside the fault.
    ClearXML();
    TxmlItem* Response = MethodResponseItem();
    auto* Fault = static_cast<TxmlRpcFault*>(NewChildItem(Response, "fault"));
    Watch(FXmlFault, Fault);
    TxmlRpcStruct* Struct = Fault->AddStruct();
    Struct->AddInt("faultCode", iErrorCode);
    Struct->AddString("faultString", iErrorString);
}

void TXmlRpcResult::ClearXML()
{
    // The caches go first and the items after them, as in TXmlRpcCall.
    FMethodResponse = FXmlFault = FXmlParams = nullptr;
    Clear();
}

std::string TXmlRpcResult::ContentType(std::string_view iResponseFormat, std::string_view iEncoding)
{
    if (SameText(iResponseFormat, "json"))
        return Format("application/x-javascript; charset=%s", {iEncoding});
    if (SameText(iResponseFormat, "html"))
        return Format("text/html; charset=%s", {iEncoding});
    // Each format other than json and html is announced as XML.
    return Format("text/xml; charset=%s", {iEncoding});
}

std::string TXmlRpcResult::SaveAsJson(bool iOnlyResult)
{
    TMemoryStream Stream;
    SaveAsJSONToStream(Stream, {}, iOnlyResult);
    // Writing leaves the position at the end; without going back nothing would be read. Reading
    // with the same encoding undoes the one used for writing.
    Stream.SetPosition(0);
    return ReadStringFromStream(Stream, -1, &EncodingFromName(Encoding()));
}

std::string TXmlRpcResult::ContentToString(std::string_view iResponseFormat, std::string_view iJsonCB)
{
    switch (TXmlRpcUtility::StringToResponseFormat(iResponseFormat)) {
    case rJSON: {
        const std::string Json = SaveAsJson(false);
        if (iJsonCB.empty())
            return Json;
        // The callback is put around the finished JSON here, since SaveAsJson passes none on;
        // there is no semicolon after it.
        return std::string(iJsonCB) + "(" + Json + ")";
    }
    case rREST: {
        if (IsError()) {
            // Both are copied out before ClearXML frees the fault they come from.
            const std::int32_t Code = ErrorCode();
            const std::string Message = ErrorMessage();
            ClearXML();
            TxmlItem* Result = NewTopItem("result");
            // The error becomes a result element with the code as its status and the message in an
            // error child, the form IsErrorXML recognises. The document itself is rewritten, so
            // the fault cannot be read from it afterwards.
            Result->AddAttribute("status", Code);
            NewChildItem(Result, "error")->SetText(Message);
        }
        return SaveToString(*this);
    }
    case rHTML: {
        // Only errors become a page; a good reply goes out as XML text.
        if (!IsError())
            return SaveToString(*this);
        const std::int32_t Code = ErrorCode();
        const std::string Message = ErrorMessage();
        ClearXML();
        // The hook fills Page itself and escapes the message; the fallback below has to do the
        // same.
        if (HtmlErrorPageHook) {
            std::string Page;
            HtmlErrorPageHook(Page, Message, Code);
            return Page;
        }
        // The message may come from the peer: it must not become markup.
        return "<html><body>" + HtmlEscape(Message) + "</body></html>";
    }
    default:
        // Formats without a case of their own are written as XML.
        return SaveToString(*this);
    }
}

// ---------------------------------------------------------------- text forms

namespace {

bool ReadsBackAs(std::string_view Text, double Value)
{
    double Read = 0;
    auto [End, Ec] = std::from_chars(Text.data(), Text.data() + Text.size(), Read);
    // The whole text must be used. Comparing the bits and not the values tells -0.0 from 0.0,
    // which compare equal as doubles.
    return Ec == std::errc() && End == Text.data() + Text.size() &&
           std::bit_cast<std::uint64_t>(Read) == std::bit_cast<std::uint64_t>(Value);
}

// The fewest digits that read back as Value, in the house notation: "E",
// no "+" and no leading zeros in the exponent.
std::string ShortestDoubleText(double Value)
{
    std::array<char, 40> Buffer{};
    // Without a format or precision, to_chars gives the shortest text that reads back as the same
    // double.
    auto [End, Ec] = std::to_chars(Buffer.data(), Buffer.data() + Buffer.size(), Value);
    std::string_view Raw(Buffer.data(), Ec == std::errc() ? static_cast<std::size_t>(End - Buffer.data()) : 0);
    std::size_t E = Raw.find('e');
    // Without an exponent the text is already in the wanted form.
    if (E == std::string_view::npos)
        return std::string(Raw);
    std::string Text(Raw.substr(0, E));
    Text += 'E';
    std::string_view Exponent = Raw.substr(E + 1);
    if (!Exponent.empty() && (Exponent.front() == '+' || Exponent.front() == '-')) {
        // A plus sign is dropped and a minus kept: "1e+20" becomes "1E20" and "5e-07" becomes
        // "5E-7".
        if (Exponent.front() == '-')
            Text += '-';
        Exponent.remove_prefix(1);
    }
    // Leaves at least one digit of the exponent.
    while (Exponent.size() > 1 && Exponent.front() == '0')
        Exponent.remove_prefix(1);
    Text += Exponent;
    return Text;
}

} // namespace

std::string TXMLRPCHelper::DoubleToString(double iValue)
{
    std::string Text;
    AppendDouble(Text, iValue);
    return Text;
}

namespace {

// The text of a double's significant digits (Count of them, fifteen at
// most, the first standing for ten to the Power): plain digits from 0.0001
// up to fifteen integer digits, ".0" after an integer, else one digit, the
// point and the others, "E" and the exponent. Answers its end in To (32
// bytes at least).
char* PutDecimal(char* To, bool Negative, const char* Digits, int Count, int Power)
{
    // For digits "15" and Power 0 this is 1 and the text "1.5"; the digit 5 at Power -4 gives -3
    // and "0.0005".
    const int Exponent = Power + 1; // the digits read as 0.ddd times ten to it
    if (Negative)
        *To++ = '-';
    // Beyond the plain range: the digit 5 at Power -5 gives "5E-5", and the digit 1 at Power 15
    // gives "1E15". A single digit gets no point.
    if (Exponent > 15 || Exponent < -3) {
        *To++ = Digits[0];
        if (Count > 1) {
            *To++ = '.';
            std::memcpy(To, Digits + 1, static_cast<std::size_t>(Count - 1));
            To += Count - 1;
        }
        *To++ = 'E';
        // Writing an int gives no plus sign and no leading zeros, and the exponent of a double
        // takes four characters at most, as in "-308".
        return std::to_chars(To, To + 8, Power).ptr;
    }
    if (Exponent <= 0) {
        *To++ = '0';
        *To++ = '.';
        // One zero for each place between the point and the first digit: none at Exponent 0, three
        // at -3.
        for (int I = Exponent; I < 0; ++I)
            *To++ = '0';
        std::memcpy(To, Digits, static_cast<std::size_t>(Count));
        return To + Count;
    }
    // No digit falls after the point, so zeros fill up to the units: "12" at Power 3 has Exponent
    // 4 and gives "1200.0".
    if (Count <= Exponent) {
        std::memcpy(To, Digits, static_cast<std::size_t>(Count));
        To += Count;
        for (int I = Count; I < Exponent; ++I)
            *To++ = '0';
        *To++ = '.';
        *To++ = '0';
        return To;
    }
    // The point falls inside the digits: "125" at Power 1 is cut after two of them and gives
    // "12.5".
    std::memcpy(To, Digits, static_cast<std::size_t>(Exponent));
    To += Exponent;
    *To++ = '.';
    std::memcpy(To, Digits + Exponent, static_cast<std::size_t>(Count - Exponent));
    return To + (Count - Exponent);
}

// Each of these is an exact double, and 1e22 is the last power of ten that is. The loop in
// AppendDouble stops at 22 for that reason.
constexpr double PowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                  1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

} // namespace

void TXMLRPCHelper::AppendDouble(std::string& Out, double iValue)
{
    // Tries the quickest exact way first, then the general shortest digits, then the plain
    // conversion. Each way that succeeds appends its text and returns.
    const double Magnitude = std::fabs(iValue);
    char Buffer[48];
    // A normal double that is an integer M over ten to a power K, M below
    // 2^53, as most numbers written in decimal are: the first K for which M
    // divided by ten to K reads back as the double gives its shortest
    // digits (a shorter text would have been found at a smaller K, and a
    // second one of as many digits would lie a whole unit of the last digit
    // away, farther than the double's own spacing allows). M and ten to K
    // are exact doubles, and their quotient is rounded once, as a reading is.
    if (Magnitude >= std::numeric_limits<double>::min() && Magnitude < 9007199254740992.0) {
        for (int K = 0; K <= 22; ++K) {
            // For 12.5, K = 0 gives M = 13, which does not divide back. K = 1 gives M = 125, and
            // 125 / 10 is 12.5, so the digits are "125" with Power 3 - 1 - 1 = 1.
            const double Scaled = Magnitude * PowersOfTen[K];
            // From 2^53 on not every integer is a double, so the test by division would prove
            // nothing; the way below takes over.
            if (Scaled >= 9007199254740992.0)
                break;
            // Adding a half and cutting rounds to the nearest integer, which absorbs the small
            // error of the product.
            const auto M = static_cast<std::uint64_t>(Scaled + 0.5);
            if (static_cast<double>(M) / PowersOfTen[K] != Magnitude)
                continue;
            char Digits[24];
            int Count = static_cast<int>(std::to_chars(Digits, Digits + sizeof Digits, M).ptr - Digits);
            // Taken before the zeros are stripped, as it depends on the full number of digits.
            // 1200 has Power 3 and then keeps only "12".
            const int Power = Count - 1 - K;
            while (Count > 1 && Digits[Count - 1] == '0')
                --Count;
            // More digits than PutDecimal takes; leave it to the conversions below.
            if (Count > 15)
                break;
            Out.append(Buffer, PutDecimal(Buffer, iValue < 0, Digits, Count, Power));
            return;
        }
    }
    // Any other normal double whose shortest digits are fifteen or fewer:
    // fifteen digits rounded and stripped are those same digits (the double
    // lies within half a unit of its last bit of them, less than half a unit
    // of the fifteenth digit).
    if (std::isfinite(iValue) && Magnitude >= std::numeric_limits<double>::min()) {
        char Shortest[32];
        // The scientific form has one digit before the point and an exponent with its sign, so
        // digits and power can be read off by position: "1.25e-07" gives "125" and -7.
        const auto [End, Ec] =
            std::to_chars(Shortest, Shortest + sizeof Shortest, iValue, std::chars_format::scientific);
        const char* P = Shortest;
        const bool Negative = P < End && *P == '-';
        if (Negative)
            ++P;
        char Digits[24];
        int Count = 0;
        // Collects the digits without the point and stops at the "e", where P stays for reading
        // the exponent.
        for (; Ec == std::errc() && P < End && *P != 'e' && Count < 24; ++P)
            if (*P != '.')
                Digits[Count++] = *P;
        int Power = 0; // of the first digit
        // P stands on the "e", P[1] is the sign and the exponent's digits start at P + 2.
        if (P + 2 < End) {
            const bool Down = P[1] == '-';
            for (const char* E = P + 2; E < End; ++E)
                Power = Power * 10 + (*E - '0');
            if (Down)
                Power = -Power;
        }
        // P before End confirms that the loop stopped at the exponent and not for want of room.
        if (Ec == std::errc() && P < End && Count > 0 && Count <= 15) {
            Out.append(Buffer, PutDecimal(Buffer, Negative, Digits, Count, Power));
            return;
        }
    }
    // Left for zero, subnormal numbers, infinities, NaN and doubles that need more than fifteen
    // digits.
    std::string Text = FloatToStrDot(iValue);
    // Fifteen digits are not always enough to come back as the same double
    // (64-bit ids, the largest double, negative zero): then the shortest
    // text that does.
    if (std::isfinite(iValue) && !ReadsBackAs(Text, iValue))
        Text = ShortestDoubleText(iValue);
    // Only plain digits need the point; "1E20" already reads as a float.
    if (IsIntegerDigits(Text))
        Text += ".0";
    Out += Text;
}

std::string TXMLRPCHelper::CurrencyToString(Currency iValue)
{
    std::string Text = CurrToStrDot(iValue);
    // The same rule as for doubles: a whole amount gets ".0", so that it does not read as an
    // integer.
    if (IsIntegerDigits(Text))
        Text += ".0";
    return Text;
}

std::string TXMLRPCHelper::DateTimeToString(TDateTime iValue)
{
    int Year, Month, Day, Hour, Min, Sec, MSec;
    DecodeDate(iValue, Year, Month, Day);
    DecodeTime(iValue, Hour, Min, Sec, MSec);
    // The date, then the T between double quotes, then the time: 19 characters, such as
    // 19980717"T"14:08:55. Milliseconds are dropped.
    return Format("%.4d%.2d%.2d\"T\"%.2d:%.2d:%.2d", {Year, Month, Day, Hour, Min, Sec});
}

TDateTime TXMLRPCHelper::StringToDateTime(std::string_view iValue)
{
    TDateTime Value = 0;
    // A bad text gives 0, which is also the value of a real date; use TryStringToDateTime where
    // the difference matters.
    return TryStringToDateTime(iValue, Value) ? Value : 0;
}

bool TXMLRPCHelper::TryStringToDateTime(std::string_view iValue, TDateTime& Value)
{
    // Our own form puts the T between double quotes; every other peer
    // writes the plain one, "19980717T14:08:55".
    std::size_t TimeAt = 0;
    // With the quotes the time starts after 8 date digits and 3 more characters, at 11. In the
    // plain form it starts at 9.
    if (iValue.size() == 19)
        TimeAt = 11;
    else if (iValue.size() == 17 && iValue[8] == 'T' && iValue[11] == ':' && iValue[14] == ':')
        TimeAt = 9;
    else
        return false;
    int Year, Month, Day, Hour, Min, Sec;
    // Minutes stand 3 and seconds 6 places after the hour, past the colons. In "19980717T14:08:55"
    // that reads 1998, 07, 17, then 14 at 9, 08 at 12 and 55 at 15.
    if (!ParseField(iValue.substr(0, 4), Year) || !ParseField(iValue.substr(4, 2), Month) ||
        !ParseField(iValue.substr(6, 2), Day) || !ParseField(iValue.substr(TimeAt, 2), Hour) ||
        !ParseField(iValue.substr(TimeAt + 3, 2), Min) || !ParseField(iValue.substr(TimeAt + 6, 2), Sec))
        return false;
    TDateTime Date, Time;
    if (!TryEncodeDate(Year, Month, Day, Date) || !TryEncodeTime(Hour, Min, Sec, 0, Time))
        return false;
    // In a date before day 0 the time of day counts away from zero: day -1 at 06:00 is -1.25, not
    // -0.75. Value is set only on success.
    Value = Date >= 0 ? Date + Time : Date - Time;
    return true;
}

// ---------------------------------------------------------------- TXmlRpcUtility

TXmlResponseFormatType TXmlRpcUtility::StringToResponseFormat(std::string_view iValue)
{
    for (std::size_t I = 0; I < ResponseFormatNames.size(); ++I)
        if (SameText(ResponseFormatNames[I], iValue))
            return static_cast<TXmlResponseFormatType>(I);
    // An unknown or empty name falls back to XML-RPC, so a caller does not learn that the name was
    // wrong.
    return rXMLRPC;
}

std::string TXmlRpcUtility::ResponseFormatToString(TXmlResponseFormatType iValue)
{
    // The value is used as an index and must be one of the seven named formats.
    return std::string(ResponseFormatNames[static_cast<std::size_t>(iValue)]);
}

void CheckReplyComplete(const TxmlDocument& Reply)
{
    // A reply that ends before its root element (its declaration alone) was
    // cut as surely as one that ends inside it.
    if (!Reply.DocumentElement())
        throw Exception(TranslateString("Réponse incomplète : le document n'a pas d'élément racine."));
    const TxmlItem* Open = UnclosedElement(Reply);
    // Null means that every element was closed, so the document arrived whole.
    if (!Open)
        return;
    throw Exception(
        Format(TranslateString("Réponse incomplète : le document se termine à l'intérieur de <%s>."), {Open->QName()}));
}

bool TXmlRpcUtility::IsErrorXML(const TxmlDocument& ixml, std::string& errorMsg)
{
    // Emptied before any test, so an old message does not survive a false answer.
    errorMsg.clear();
    try {
        if (ixml.Count() != 1)
            return false;
        const TxmlItem* Root = ixml.Items(0);
        // An error is a root whose status is a number other than 0. A missing status or one that
        // is no number reads as 0 and means no error.
        if (StrToIntDef(Root->GetAttribute("status", ""), 0) == 0)
            return false;
        if (const TxmlItem* Error = Root->FindSelfItem("error"))
            errorMsg = Error->Text();
        return true;
    } catch (...) {
        // A document that cannot be examined is not reported as an error.
        return false;
    }
}

std::string TXmlRpcUtility::ContentType(const TxmlDocument& ixml, bool iJson)
{
    return Format(iJson ? "application/x-javascript; charset=%s" : "text/xml; charset=%s", {ixml.Encoding()});
}

namespace {

// The bytes a literal cannot hold as they are: control characters, the
// quote and the backslash; Blanked, also the lead byte of a no-break space.
constexpr std::array<std::uint8_t, 256> MakeStops()
{
    std::array<std::uint8_t, 256> T{};
    // A byte's entry is a set of bits: 1 stops the exact writing, 2 the blanked one, and 3 both.
    for (int C = 0; C < 0x20; ++C)
        T[static_cast<std::size_t>(C)] = 3;
    T['"'] = T['\\'] = 3;
    // Only the blanked writing looks for a no-break space, which is C2 A0 in UTF-8.
    T[0xC2] = 2;
    return T;
}
constexpr std::array<std::uint8_t, 256> Stops = MakeStops();

// Where the run of bytes written as they are ends, from From on: at a byte
// of Stops, else at the end.
[[gnu::always_inline]] inline std::size_t PlainRunEnd(std::string_view s, std::size_t From, bool Blanked)
{
    // Eight bytes at a time, for the exact writing only: the word test does not look for the byte
    // C2 that the blanked one must stop at.
    if (!Blanked) {
        constexpr std::uint64_t Ones = 0x0101010101010101ULL, Highs = 0x8080808080808080ULL;
        for (; s.size() - From >= 8; From += 8) {
            std::uint64_t W;
            // memcpy reads the word from any address, aligned or not. Byte order does not matter,
            // as only the presence of a hit is asked.
            std::memcpy(&W, s.data() + From, 8);
            // The exclusive or turns a byte equal to the wanted character into zero. Subtracting 1
            // then sets the high bit of a zero byte, and the complement rules out bytes that had
            // it set already.
            const std::uint64_t Quote = W ^ (Ones * '"'), Backslash = W ^ (Ones * '\\');
            // Any byte below 0x20, or equal to a quote or a backslash, marks
            // the word, which is then read byte by byte.
            const std::uint64_t Hit =
                (((W - Ones * 0x20) & ~W) | ((Quote - Ones) & ~Quote) | ((Backslash - Ones) & ~Backslash)) & Highs;
            if (Hit)
                break;
        }
    }
    const unsigned Mask = Blanked ? 2 : 1;
    // Reads the last bytes, fewer than eight, as well as a marked word, and in blanked mode the
    // whole text.
    while (From < s.size() && !(Stops[static_cast<unsigned char>(s[From])] & Mask))
        ++From;
    return From;
}

// Blanked: NUL and no-break space become a blank, as StrToJsStr writes them.
// Before and After, unless NUL, are written before and after the literal.
void AppendJsString(std::string& Result, std::string_view s, bool Blanked, char Before = 0, char After = 0)
{
    std::size_t I = PlainRunEnd(s, 0, Blanked);
    // The limits belong together: 64 bytes of text, two quotes, and Before and After make 68, the
    // size of Literal.
    if (I == s.size() && s.size() <= 64) {
        // Nothing to escape in a short text, the usual case: one append.
        char Literal[68];
        char* To = Literal;
        if (Before)
            *To++ = Before;
        *To++ = '"';
        std::memcpy(To, s.data(), s.size());
        To += s.size();
        *To++ = '"';
        if (After)
            *To++ = After;
        Result.append(Literal, static_cast<std::size_t>(To - Literal));
        return;
    }
    static constexpr char Hex[] = "0123456789abcdef";
    if (Before)
        Result += Before;
    Result += '"';
    // The plain bytes before the first one that needs a look go out in one piece.
    Result.append(s.data(), I);
    // Each pass deals with one stopping byte, then copies the plain run behind it. For a"b the
    // first run is a, the quote becomes a backslash and a quote, and b follows as the next run.
    while (I < s.size()) {
        const auto C = static_cast<unsigned char>(s[I++]);
        switch (C) {
        case '\t': Result += "\\t"; break;
        case '\n': Result += "\\n"; break;
        case '\r': Result += "\\r"; break;
        case '"': Result += "\\\""; break;
        case '\\': Result += "\\\\"; break;
        default:
            if (Blanked && C == 0) {
                Result += ' ';
            } else if (Blanked && C == 0xC2 && I < s.size() && static_cast<unsigned char>(s[I]) == 0xA0) {
                Result += ' '; // a no-break space
                ++I;
            } else if (C < 0x20) {
                // A JSON reader refuses raw control characters.
                Result += "\\u00";
                Result += Hex[C >> 4];
                Result += Hex[C & 15];
            } else {
                Result += static_cast<char>(C);
            }
            break;
        }
        const std::size_t Run = PlainRunEnd(s, I, Blanked);
        Result.append(s.data() + I, Run - I);
        I = Run;
    }
    Result += '"';
    if (After)
        Result += After;
}

} // namespace

std::string TXmlRpcUtility::StrToJsStr(std::string_view s)
{
    std::string Result;
    Result.reserve(s.size() + 2);
    // Not a faithful copy: NUL and no-break spaces become blanks. Use StrToJsStrExact where the
    // text must come back unchanged.
    AppendJsString(Result, s, /*Blanked=*/true);
    return Result;
}

std::string TXmlRpcUtility::StrToJsStrExact(std::string_view s)
{
    std::string Result;
    Result.reserve(s.size() + 2);
    AppendJsString(Result, s, /*Blanked=*/false);
    return Result;
}

void TXmlRpcUtility::AppendJsStrExact(std::string& Out, std::string_view s, char Before, char After)
{
    // Appends in place, so a caller building a long text needs no string for each literal; Before
    // and After save two more appends.
    AppendJsString(Out, s, false, Before, After);
}

std::int32_t TXmlRpcUtility::Str2Int(std::string_view val)
{
    return StrToIntDef(val, 0);
}

double TXmlRpcUtility::Str2Number(std::string_view val)
{
    std::string Text(val);
    // A decimal comma is taken as a point and the text is cut at the first blank, so "3,5 km" is
    // read as 3.5.
    for (char& C : Text)
        if (C == ',')
            C = '.';
    const auto Blank = Text.find(' ');
    if (Blank != std::string::npos)
        Text.resize(Blank);
    // An empty text is 0 without reaching the conversion.
    if (Text.empty())
        return 0;
    return StrToFloatDot(Text);
}

std::string TXmlRpcUtility::DateTime2StrGMT(TDateTime val)
{
    return DateTimeToRFC1123(val);
}

TDateTime TXmlRpcUtility::StrGMT2DateTime(std::string_view val)
{
    try {
        return RFC1123ToDateTime(val);
    } catch (const Exception&) {
        // A date that cannot be read becomes 0 and raises nothing, so one bad date does not stop
        // XmlElementToRpc.
        return 0;
    }
}

std::string TXmlRpcUtility::DateTimeToJSON(TDateTime Value)
{
    return DateTimeToISO8601(Value, /*WithMs=*/true);
}

TDateTime TXmlRpcUtility::JSONToDateTime(std::string_view Value)
{
    return ISO8601ToDateTime(Value);
}

TTypeJson TXmlRpcUtility::StrToTTypeJson(std::string_view val)
{
    for (std::size_t I = 0; I < TypeJsonNames.size(); ++I)
        if (SameText(TypeJsonNames[I], val))
            return static_cast<TTypeJson>(I);
    // An unknown type is taken as text, which keeps the content as it is.
    return tjString;
}

void TXmlRpcUtility::Xml2Json(const TxmlDocument& ixml, TStream& o, std::string_view jsonCb)
{
    // A reply serves as the carrier: the converted root becomes its result, and its JSON writer
    // does the rest.
    TxmlPtr<TXmlRpcResult> Result(new TXmlRpcResult(nullptr));
    Result->SetEncoding("utf-8");
    // Params() is called only when there is a root. Without one the reply stays empty, and
    // JSONText writes {}.
    if (const TxmlItem* Root = ixml.DocumentElement())
        TXmlRpcUtility::XmlElementToRpc(Root, Result->Params());
    // The envelope with "version" and "result" is kept.
    Result->SaveAsJSONToStream(o, jsonCb, /*iOnlyResult=*/false);
}

namespace {

bool HasColon(const TxmlItem* Item)
{
    return Item->ItemName().find(':') != std::string::npos;
}

bool HasDataType(const TxmlItem* Item)
{
    return !Item->GetAttribute("datatype", "").empty();
}

void AddRssItem(const TxmlItem* Item, TxmlRpcArray* Items, std::string_view Encoding)
{
    TxmlRpcStruct* Struct = Items->AddStruct();
    // Made at the first enclosure, so an item without any has no "enclosures" member.
    TxmlRpcArray* Enclosures = nullptr;
    for (int I = 0; I < Item->Count(); ++I) {
        const TxmlItem* Child = Item->Items(I);
        if (SameText(Child->ItemName(), "enclosure")) {
            if (!Enclosures)
                Enclosures = Struct->AddArray("enclosures");
            TxmlRpcStruct* Enclosure = Enclosures->AddStruct();
            Enclosure->AddString("url", Child->GetAttribute("url", ""));
            Enclosure->AddString("type", Child->GetAttribute("type", ""));
            // An enclosure says all it has in its attributes; its text is not read.
            continue;
        }
        // Children with elements of their own or with a prefixed name are no plain text members.
        // Of these only a prefixed one with a datatype is converted, and the others are left out.
        if (Child->Count() > 0 || HasColon(Child)) {
            if (HasColon(Child) && HasDataType(Child))
                TXmlRpcUtility::XmlElementToRpc(Child, Struct);
            continue;
        }
        // A repeated element, say two category elements, ends as one member with the last text,
        // because AddMember replaces a value under the same name.
        TXmlRpcUtility::AddTextMember(Child, Struct, Encoding);
    }
}

void BuildRss(const TxmlDocument& ixml, TXmlRpcResult& Result)
{
    TxmlRpcStruct* Root = Result.Params()->AddStruct();
    // Added before the channel is looked for, so that a feed without one still gives an "items"
    // array, an empty one.
    TxmlRpcArray* Items = Root->AddArray("items");
    const TxmlItem* Document = ixml.DocumentElement();
    // The first element under the root is taken as the channel, whatever its name.
    const TxmlItem* Channel = Document ? FirstChild(Document) : nullptr;
    if (!Channel)
        return;
    const std::string& Encoding = ixml.Encoding();
    for (int I = 0; I < Channel->Count(); ++I) {
        const TxmlItem* Child = Channel->Items(I);
        if (SameText(Child->ItemName(), "item")) {
            AddRssItem(Child, Items, Encoding);
            continue;
        }
        if (SameText(Child->ItemName(), "image")) {
            TxmlRpcStruct* Image = Root->AddStruct("image");
            // Only these three become members of "image"; AddTextMember passes over a null
            // element.
            for (std::string_view Name : {"link", "title", "url"})
                TXmlRpcUtility::AddTextMember(Child->FindSelfItem(Name), Image, Encoding);
            continue;
        }
        if (!HasColon(Child))
            TXmlRpcUtility::AddTextMember(Child, Root, Encoding);
        else if (HasDataType(Child))
            TXmlRpcUtility::XmlElementToRpc(Child, Root);
    }
}

} // namespace

void TXmlRpcUtility::RSS2Json(const TxmlDocument& ixml, TStream& o, std::string_view jsonCb)
{
    TxmlPtr<TXmlRpcResult> Result(new TXmlRpcResult(nullptr));
    Result->SetEncoding("utf-8");
    try {
        BuildRss(ixml, *Result);
    } catch (const Exception& E) {
        // EncodeError clears what was built so far, so the reader gets either the whole feed or a
        // fault with code 1 and the message, not a part.
        Result->EncodeError(1, E.Message());
    }
    Result->SaveAsJSONToStream(o, jsonCb, /*iOnlyResult=*/false);
}

// ---------------------------------------------------------------- XML to XML-RPC

void TXmlRpcUtility::XmlElementToRpc(const TxmlItem* Element, TxmlRpcItem* Target)
{
    const std::string LocalName = ExtractLocalName(Element->ItemName());
    // One of the two casts gives a pointer when Target can take values. To.Key looks into
    // LocalName, which lives until the end of this call.
    const TRpcTarget To{As<TxmlRpcStruct>(Target), As<TxmlRpcContainer>(Target), LocalName};
    const bool Known = To.Struct || To.Container;
    const std::string DataType = Element->GetAttribute("datatype", "");
    if (DataType == "array" || DataType == "object") {
        // A target that is neither a struct nor a container takes no values, so the element and
        // all below it are skipped.
        if (!Known)
            return;
        TxmlRpcItem* Made = nullptr;
        if (DataType == "array") {
            Made = To.AddArray();
        } else {
            TxmlRpcStruct* Struct = To.AddStruct();
            // A container has no keys, so the element's name would be lost; it is kept as the "id"
            // member of the new struct. An object element named row in an array starts as {"id" :
            // "row"}.
            if (!To.Struct && !LocalName.empty())
                Struct->AddString("id", LocalName);
            Made = Struct;
        }
        for (int I = 0; I < Element->Count(); ++I)
            TXmlRpcUtility::XmlElementToRpc(Element->Items(I), Made);
        return;
    }
    // An element with children needs the datatype array or object. Without it, neither the element
    // nor its children are converted.
    if (Element->Count() > 0 || !Known)
        return;
    const std::string Text = Element->Text();
    switch (TXmlRpcUtility::StrToTTypeJson(DataType)) {
    // A text that does not fit its datatype becomes 0 and does not stop the conversion.
    case tjInt: To.AddInt(StrToIntDef(Text, 0)); break;
    case tjBoolean: To.AddBoolean(TXmlRpcUtility::Str2Bool(Text)); break;
    case tjNumber: To.AddDouble(TXmlRpcUtility::Str2Number(Text)); break;
    case tjDateTime: To.AddDateTime(TXmlRpcUtility::StrGMT2DateTime(Text)); break;
    default: To.AddString(Text); break;
    }
}

void TXmlRpcUtility::AddTextMember(const TxmlItem* Element, TxmlRpcStruct* Struct,
                                   std::string_view DocumentEncoding)
{
    // Lets a caller pass the result of a search that found nothing.
    if (!Element)
        return;
    bool HasCData = false;
    // Once found, HasCData stays true; the cast is then no longer tried.
    for (int I = 0; I < Element->TextItemCount(); ++I)
        HasCData = HasCData || dynamic_cast<const TxmlCData*>(Element->TextItems(I));
    // The element's own Text() serves unless there is a CDATA section in a UTF-8 document; only
    // then is the text put together from its pieces below.
    if (!HasCData || !SameText(DocumentEncoding, "utf-8")) {
        Struct->AddString(Element->ItemName(), Element->Text());
        return;
    }
    std::string Text;
    for (int I = 0; I < Element->TextItemCount(); ++I) {
        const TxmlText* Piece = Element->TextItems(I);
        // Comments are text items too and must not get into the member. The other pieces are
        // joined in document order.
        if (!dynamic_cast<const TxmlComment*>(Piece))
            Text += Piece->Text();
    }
    Struct->AddString(Element->ItemName(), Text);
}

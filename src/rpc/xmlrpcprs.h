#pragma once

// XML-RPC messages as documents of the XML core: every element is an object
// of a class chosen by its tag, values are added through typed operations
// that build the standard nesting, read back as variants, and written as
// JSON (a JSON-RPC 1.1 envelope or the bare value). Also the reply formats
// of the server's HTTP interface, its plain-XML error convention, and the
// conversion of plain XML and RSS documents into JSON.

#include "xmldocument.h"
#include "xmlitem.h"

#include "uq7cst.h"

#include "currency.h"
#include "datetime.h"
#include "variants.h"

#include <cstdint>
#include <string>
#include <string_view>

class TEncoding;
class TStream;
class TStrings;
class TxmlRpcArray;
class TxmlRpcStruct;

// ---------------------------------------------------------------- elements

// The base of every XML-RPC element, and the class of elements whose tag is
// none of the XML-RPC ones.
class TxmlRpcItem : public TxmlItem
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TxmlItem::TxmlItem;

    // The value; an empty text here.
    virtual Variant GetAsVariant() const;
    Variant AsVariant() const { return GetAsVariant(); }

    // The element's fixed JSON texts, appended to Out. OnlyResult is the flag
    // the writer was given for this element (the empty result depends on it).
    virtual void WriteJSONEmpty(std::string& Out, bool OnlyResult) const;
    virtual void WriteJSONOpen(std::string& Out) const;
    virtual void WriteJSONClose(std::string& Out) const;
    virtual void WriteJSONSeparator(std::string& Out) const;
    // Whether the element writes only its empty text: by default when it has
    // no child elements.
    virtual bool WritesJSONAsLeaf() const { return Count() == 0; }
    // The flag its children are written with, given the writer's flag.
    virtual bool JSONOnlyResult(bool Given) const;
    // The element and its descendants appended to Out.
    void WriteJSON(std::string& Out, bool OnlyResult) const;

    // Whether the element's text form is "1" or "true".
    bool AsBoolean() const;
    // The element and its descendants as UTF-8 JSON, without the envelope.
    void SaveAsJSONToStream(TStream& iStream) const;

    // Raises Exception with the translated "Format de requête XML-RPC incorrect".
    [[noreturn]] static void CreateFormatException();
};

class TxmlRpcIntItem : public TxmlRpcItem
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TxmlRpcItem::TxmlRpcItem;
    // The text as a 32-bit integer, 0 when it is none.
    Variant GetAsVariant() const override;
    // A number as it stands, any other text as a JSON string.
    void WriteJSONEmpty(std::string& Out, bool OnlyResult) const override;
};

class TxmlRpcDoubleItem : public TxmlRpcItem
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TxmlRpcItem::TxmlRpcItem;
    Variant GetAsVariant() const override;
    void WriteJSONEmpty(std::string& Out, bool OnlyResult) const override;
};

class TxmlRpcBooleanItem : public TxmlRpcItem
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TxmlRpcItem::TxmlRpcItem;
    Variant GetAsVariant() const override;
    void WriteJSONEmpty(std::string& Out, bool OnlyResult) const override;
};

class TxmlRpcStringItem : public TxmlRpcItem
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TxmlRpcItem::TxmlRpcItem;
    Variant GetAsVariant() const override;
    void WriteJSONEmpty(std::string& Out, bool OnlyResult) const override;
};

class TxmlRpcDateTimeItem : public TxmlRpcItem
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TxmlRpcItem::TxmlRpcItem;
    Variant GetAsVariant() const override;
    void WriteJSONEmpty(std::string& Out, bool OnlyResult) const override;
};

// Base64 text, kept and given back as text.
class TxmlRpcBase64Item : public TxmlRpcItem
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TxmlRpcItem::TxmlRpcItem;
    Variant GetAsVariant() const override;
    void WriteJSONEmpty(std::string& Out, bool OnlyResult) const override;
};

class TxmlRpcValueItem : public TxmlRpcItem
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TxmlRpcItem::TxmlRpcItem;
    // Without a typed child (XML-RPC's untyped value is a string): the text
    // form as a JSON string.
    void WriteJSONEmpty(std::string& Out, bool OnlyResult) const override;
    bool WritesJSONAsLeaf() const override;
};

class TxmlRpcMemberItem : public TxmlRpcItem
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TxmlRpcItem::TxmlRpcItem;
};

class TxmlRpcNameItem : public TxmlRpcItem
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TxmlRpcItem::TxmlRpcItem;
    // The name as a JSON string, then " : ".
    void WriteJSONEmpty(std::string& Out, bool OnlyResult) const override;
};

class TxmlRpcDataItem : public TxmlRpcItem
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TxmlRpcItem::TxmlRpcItem;
    void WriteJSONSeparator(std::string& Out) const override;
};

class TxmlRpcMethodCall : public TxmlRpcItem
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TxmlRpcItem::TxmlRpcItem;
};

class TxmlRpcMethodName : public TxmlRpcItem
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TxmlRpcItem::TxmlRpcItem;
};

class TxmlRpcParamItem : public TxmlRpcItem
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TxmlRpcItem::TxmlRpcItem;
};

class TxmlRpcMethodResponse : public TxmlRpcItem
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TxmlRpcItem::TxmlRpcItem;
    void WriteJSONOpen(std::string& Out) const override;
    void WriteJSONClose(std::string& Out) const override;
    bool JSONOnlyResult(bool Given) const override { return Given; }
};

// An element that receives values: arrays, params and faults. Each add
// checks first (CheckAdd), then appends a "value" under GetValueParent with
// the typed element inside, and returns that element.
class TxmlRpcContainer : public TxmlRpcItem
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TxmlRpcItem::TxmlRpcItem;

    virtual void CheckAdd() {}
    // The element under which a new "value" goes.
    virtual TxmlItem* GetValueParent() = 0;

    TxmlRpcIntItem* AddInt(std::int32_t Value);
    TxmlRpcStringItem* AddString(std::string_view Value);
    TxmlRpcDoubleItem* AddDouble(double Value);
    TxmlRpcBooleanItem* AddBoolean(bool Value);
    TxmlRpcDateTimeItem* AddDateTime(TDateTime Value);
    TxmlRpcBase64Item* AddBase64();
    TxmlRpcArray* AddArray();
    TxmlRpcStruct* AddStruct();

private:
    template <class T>
    T* AddValue(std::string_view Tag, std::string_view Text);
};

class TxmlRpcArray : public TxmlRpcContainer
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TxmlRpcContainer::TxmlRpcContainer;

    // Its "data" child: the cached one, the only child when that is a
    // "data", else a new one in place of every child.
    TxmlItem* GetValueParent() override;
    // The number of values in its "data" child.
    int ValueCount() const;
    // The typed element of the Index-th value; the format exception when
    // Index is out of range or the value holds other than one element.
    TxmlRpcItem* GetValue(int Index) const;
    // The list cleared, then the text of every value's variant.
    void SaveToStrings(TStrings& oList) const;
    void DeleteLastItem();

    void WriteJSONEmpty(std::string& Out, bool OnlyResult) const override;
    void WriteJSONOpen(std::string& Out) const override;
    void WriteJSONClose(std::string& Out) const override;

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    TxmlItem* DataChild() const;

    TxmlItem* FDataItem = nullptr;
};

class TxmlRpcParams : public TxmlRpcContainer
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TxmlRpcContainer::TxmlRpcContainer;

    // The params of a "methodResponse" hold one value: a second raises
    // Exception "Response with multiple results not supported.".
    void CheckAdd() override;
    // A new "param" child.
    TxmlItem* GetValueParent() override;
    // The number of "param" children.
    int ValueCount() const;
    // The typed element of the Index-th param (one "value" holding one
    // element), else the format exception.
    TxmlRpcItem* GetValue(int Index) const;
    // The JSON of the single struct value, else of the params themselves.
    std::string SaveAsJson() const;

    void WriteJSONEmpty(std::string& Out, bool OnlyResult) const override;
    void WriteJSONOpen(std::string& Out) const override;
    void WriteJSONSeparator(std::string& Out) const override;
    bool JSONOnlyResult(bool Given) const override;

private:
    bool InMethodResponse() const;
};

class TxmlRpcFault : public TxmlRpcContainer
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TxmlRpcContainer::TxmlRpcContainer;
    TxmlItem* GetValueParent() override { return this; }
    void WriteJSONOpen(std::string& Out) const override;
};

// Named members. Adds find the member by its exact name (letter case
// counts) and replace its value in place; reads compare names without
// regard to ASCII case and count only members of exactly two children.
class TxmlRpcStruct : public TxmlRpcItem
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TxmlRpcItem::TxmlRpcItem;

    TxmlRpcIntItem* AddInt(std::string_view Key, std::int32_t Value);
    TxmlRpcStringItem* AddString(std::string_view Key, std::string_view Value);
    TxmlRpcDoubleItem* AddDouble(std::string_view Key, double Value);
    TxmlRpcBooleanItem* AddBoolean(std::string_view Key, bool Value);
    TxmlRpcDateTimeItem* AddDateTime(std::string_view Key, TDateTime Value);
    TxmlRpcBase64Item* AddBase64(std::string_view Key);
    TxmlRpcArray* AddArray(std::string_view Key);
    TxmlRpcStruct* AddStruct(std::string_view Key);

    // The typed element of the member, or nullptr.
    TxmlRpcItem* FindValue(std::string_view iName) const;
    // FindValue, or the format exception.
    TxmlRpcItem* GetValue(std::string_view iName) const;
    // The text form of the member's value; empty when it is missing.
    std::string GetValuesAsString(std::string_view iName) const;
    // 0 when missing, not a number or on any failure.
    std::int32_t GetValuesAsInteger(std::string_view iName) const;
    // True when the text is "1"; false otherwise or on any failure.
    bool GetValuesAsBoolean(std::string_view iName) const;
    // The name of the Index-th member; empty out of range.
    std::string GetNames(int Index) const;
    int NamesCount() const;
    bool isEmpty() const { return NamesCount() == 0; }
    // Frees the first member found by name.
    void RemoveValue(std::string_view iName);

    void WriteJSONEmpty(std::string& Out, bool OnlyResult) const override;
    void WriteJSONOpen(std::string& Out) const override;
    void WriteJSONClose(std::string& Out) const override;
    void WriteJSONSeparator(std::string& Out) const override;

private:
    template <class T>
    T* AddMember(std::string_view Key, std::string_view Tag, std::string_view Text);
    TxmlItem* FindMember(std::string_view iName) const;
};

// ---------------------------------------------------------------- documents

class TXmlRpcDocument : public TxmlDocument
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    // Compact output, encoding "utf-8".
    explicit TXmlRpcDocument(TComponent* AOwner);
    ~TXmlRpcDocument() override;

    // The element class of a tag (ASCII case ignored); TxmlRpcItem for any
    // tag outside XML-RPC.
    TClass GetItemClass(std::string_view Name) const override;

    // The document's JSON in the encoding its name gives, without a mark;
    // wrapped as "jsonCb(...);" when jsonCb is not empty.
    void SaveAsJSONToStream(TStream& o, std::string_view jsonCb, bool iOnlyResult);
    // The same text as UTF-16LE.
    void SaveAsJSONToUnicodeStream(TStream& o, std::string_view jsonCb, bool iOnlyResult);
    // The same text, UTF-8.
    std::string JSONText(std::string_view jsonCb, bool iOnlyResult);

protected:
    // Whether only-result output must keep the envelope anyway.
    virtual bool KeepsEnvelope() { return false; }
    // Creates a top-level element of the class its tag gives.
    TxmlItem* NewTopItem(std::string_view Tag);
    TxmlItem* NewChildItem(TxmlItem* Parent, std::string_view Tag);
    // Caches Item and hears when it goes.
    void Watch(TxmlItem*& Cache, TxmlItem* Item);
};

// A "methodCall" request. The "methodCall", "methodName" and "params"
// elements are found or made on first use, repairing the document's shape.
class TXmlRpcCall : public TXmlRpcDocument
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TXmlRpcDocument::TXmlRpcDocument;
    ~TXmlRpcCall() override;

    std::string MethodCall();
    // Also makes sure of the "params" element.
    void SetMethodCall(std::string_view Value);
    TxmlRpcParams* Params();
    void ClearXML();
    // The first parameter is a struct whose member "xrch_rss" is "1".
    bool isRSSRequest();
    // The member "jsoncb" of the first parameter when it is a JavaScript
    // name (identifiers joined by "."); else, and on any failure, empty.
    std::string JSonCallBackName();

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    TxmlItem* MethodCallItem();
    TxmlItem* MethodNameItem();
    std::string FirstStructMember(std::string_view Name);

    TxmlItem* FMethodCall = nullptr;
    TxmlItem* FXmlParams = nullptr;
    TxmlItem* FItemMethodName = nullptr;
};

// A "methodResponse" reply: one result, or a fault.
class TXmlRpcResult : public TXmlRpcDocument
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TXmlRpcDocument::TXmlRpcDocument;
    ~TXmlRpcResult() override;

    // The single "params" of the reply; anything else in the
    // "methodResponse" (a fault) is removed first.
    TxmlRpcParams* Params();
    // No child in the "methodResponse", or a "fault" first.
    bool IsError();
    // The fault's "faultCode" (-1 when not a number or without a fault).
    std::int32_t ErrorCode();
    // The fault's "faultString"; empty without a fault.
    std::string ErrorMessage();
    // The document emptied, then a fault of that code and message.
    void EncodeError(std::int32_t iErrorCode, std::string_view iErrorString);
    void ClearXML();

    // By the format's name: "application/x-javascript" for "json",
    // "text/html" for "html", else "text/xml"; with "; charset=" iEncoding.
    static std::string ContentType(std::string_view iResponseFormat, std::string_view iEncoding);
    // The reply text of the format.
    std::string ContentToString(std::string_view iResponseFormat, std::string_view iJsonCB);
    // The JSON read back in the document's encoding.
    std::string SaveAsJson(bool iOnlyResult);

protected:
    bool KeepsEnvelope() override { return IsError(); }
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    TxmlItem* MethodResponseItem();
    TxmlRpcStruct* FaultStruct();

    TxmlItem* FMethodResponse = nullptr;
    TxmlItem* FXmlFault = nullptr;
    TxmlItem* FXmlParams = nullptr;
};

// ---------------------------------------------------------------- text forms

class TXMLRPCHelper
{
public:
    // FloatToStrDot when that reads back as the same double, else the
    // shortest text that does; ".0" appended to a text of digits (with a sign).
    static std::string DoubleToString(double iValue);
    // Appends DoubleToString(iValue) to Out.
    static void AppendDouble(std::string& Out, double iValue);
    static std::string CurrencyToString(Currency iValue);
    // "yyyymmdd\"T\"hh:mm:ss": 19 characters.
    static std::string DateTimeToString(TDateTime iValue);
    // The 19-character form or the plain 17-character one of other peers
    // ("yyyymmddThh:mm:ss"); 0 for anything else.
    static TDateTime StringToDateTime(std::string_view iValue);
    // The same; false, Value unchanged, for a text that is neither form or
    // not a valid date and time.
    static bool TryStringToDateTime(std::string_view iValue, TDateTime& Value);
};

// ---------------------------------------------------------------- reply formats

enum TXmlResponseFormatType { rXMLRPC, rJSON, rREST, rSOAP, rRSS, rHTML, rTEXT };

// Builds the HTML page of an error reply into Result.
using THtmlErrorPageHook = void (*)(std::string& Result, std::string_view ErrorMessage, std::int32_t ErrorCode);
// Empty until the web utilities install their page builder.
extern THtmlErrorPageHook HtmlErrorPageHook;
// Text with & < > and " written as entities, for HTML pages that show
// messages which may come from the peer.
std::string HtmlEscape(std::string_view Text);

// Raises "incomplete reply: the document ends inside <name>" when a
// server's reply ends inside its root element, and "incomplete reply: the
// document has no root element" when it holds none (a declaration alone).
// The parser takes the end of its input for the end of every element still
// open, but a server closes all it sends: such a reply was cut, and values
// in it are lost.
void CheckReplyComplete(const TxmlDocument& Reply);

class TXmlRpcUtility
{
public:
    // rXMLRPC for a name that matches none (ASCII case ignored).
    static TXmlResponseFormatType StringToResponseFormat(std::string_view iValue);
    static std::string ResponseFormatToString(TXmlResponseFormatType iValue);

    // The server's plain-XML error: a single top-level element whose
    // "status" is a non-zero integer; errorMsg is the text of its "error"
    // (itself or its first child so named). Never raises.
    static bool IsErrorXML(const TxmlDocument& ixml, std::string& errorMsg);
    static std::string ContentType(const TxmlDocument& ixml, bool iJson);

    // A JSON string literal.
    // Not JsonEscapeString: the servers' JSON reader takes neither NUL nor no-break space, so both become a blank.
    static std::string StrToJsStr(std::string_view s);
    // The same literal with every character kept, NUL and no-break space
    // included: the RPC value tree writes its texts this way, so that its
    // parser reads back what was written.
    static std::string StrToJsStrExact(std::string_view s);
    // Appends StrToJsStrExact(s) to Out, with Before and After around it
    // unless they are NUL.
    static void AppendJsStrExact(std::string& Out, std::string_view s, char Before = 0, char After = 0);
    static std::string Bool2Str(bool val) { return val ? "true" : "false"; }
    static bool Str2Bool(std::string_view val) { return val == "1" || val == "true"; }
    static std::string Int2Str(std::int32_t val) { return std::to_string(val); }
    static std::int32_t Str2Int(std::string_view val);
    static std::string Number2Str(double val) { return TXMLRPCHelper::DoubleToString(val); }
    // "," read as "."; the text up to its first blank; 0 when no number.
    static double Str2Number(std::string_view val);
    static std::string DateTime2Str(TDateTime val) { return TXMLRPCHelper::DateTimeToString(val); }
    static TDateTime Str2DateTime(std::string_view val) { return TXMLRPCHelper::StringToDateTime(val); }
    static std::string DateTime2StrGMT(TDateTime val);
    // 0 for unreadable text.
    static TDateTime StrGMT2DateTime(std::string_view val);
    static std::string DateTimeToJSON(TDateTime Value);
    static TDateTime JSONToDateTime(std::string_view Value);
    // tjString for a name of no kind.
    static TTypeJson StrToTTypeJson(std::string_view val);

    // The JSON envelope of a plain XML document converted by XmlElementToRpc.
    static void Xml2Json(const TxmlDocument& ixml, TStream& o, std::string_view jsonCb);
    // The JSON envelope of an RSS document; a failure gives the fault of code 1.
    static void RSS2Json(const TxmlDocument& ixml, TStream& o, std::string_view jsonCb);
    // Converts an element into Target, a struct or a container, by its
    // "datatype" attribute.
    static void XmlElementToRpc(const TxmlItem* Element, TxmlRpcItem* Target);
    // A string member named by the element's qualified name holding its text
    // (its CDATA and text pieces in a UTF-8 document); nothing without element.
    static void AddTextMember(const TxmlItem* Element, TxmlRpcStruct* Struct, std::string_view DocumentEncoding);
};

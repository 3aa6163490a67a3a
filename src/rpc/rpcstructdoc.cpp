// TRpcResult: the JSON-RPC document around a parameter list or a fault, its
// JSON and XML-RPC forms.

#include "rpcstruct.h"
#include "rpcstruct_p.h"

#include <memory>

#include "xmlrpcprs.h"

#include "utranslate.h"
#include "xmlescape.h"

#include "encoding.h"
#include "format.h"
#include "streams.h"

// ============================================================ document
TRpcResult::TRpcResult() = default;

TRpcResult::~TRpcResult() { Clear(); }

// The object is left open: whoever writes this head must add the value and the closing brace.
std::string TRpcResult::EnvelopeHead() { return "{ \"version\" : \"1.1\",\"result\" : "; }

// Empties the content only: encoding, file name and options stay. Each pointer is null before its
// tree is freed, so code that runs during the free and looks here finds no dying node.
void TRpcResult::Clear()
{
    if (TRpcFault* F = std::exchange(FFault_, nullptr))
        TRpcBase::FreeOwned(F);
    if (TRpcParams* P = std::exchange(FParams, nullptr))
        TRpcBase::FreeOwned(P);
}

// Made at the first request, with no owner node, so FDocument is its link back to this document.
// The document keeps it until Clear; callers must not free it.
TRpcFault* TRpcResult::GetFault()
{
    if (!FFault_) {
        FFault_ = new TRpcFault(nullptr);
        FFault_->FDocument = this;
    }
    return FFault_;
}

// Made on demand like the fault. Both can exist at once, as making one does not remove the other.
TRpcParams* TRpcResult::Params()
{
    if (!FParams) {
        FParams = new TRpcParams(nullptr);
        FParams->FDocument = this;
    }
    return FParams;
}

// The answer -1 also stands for "no error", so IsError is the test to rely on, not the code.
std::int32_t TRpcResult::ErrorCode() { return IsError() ? FFault_->getErrorCode() : -1; }
std::string TRpcResult::ErrorMessage() { return IsError() ? FFault_->getErrorMessage() : std::string(); }

// Appends to Out without clearing it. With no content and the callback "cb" the text is "cb({});".
void TRpcResult::WriteJsonDocument(std::string& Out, std::string_view jsonCb, bool iOnlyResult)
{
    // The envelope needs both: a caller that did not ask for the bare result, and
    // joGenerateEnvelope among the options.
    bool OnlyResult = iOnlyResult || !(FOptions & joGenerateEnvelope);
    TRpcBase* Container = IsError() ? static_cast<TRpcBase*>(FFault_) : static_cast<TRpcBase*>(FParams);
    // A fault overrides the caller's choice and the options: it is written in its full form.
    if (IsError())
        OnlyResult = false;
    if (!jsonCb.empty()) {
        Out += jsonCb;
        Out += '(';
    }
    if (Container)
        Container->WriteJson(Out, OnlyResult);
    else
        Out += "{}";
    if (!jsonCb.empty())
        Out += ");";
}

void TRpcResult::SaveAsJSONToStream(TStream& o, std::string_view jsonCb, bool iOnlyResult)
{
    std::string Out;
    WriteJsonDocument(Out, jsonCb, iOnlyResult);
    TRpcBase::WriteText(o, Out, &EncodingFromName(FEncoding));
}

// Same text as SaveAsJSONToStream, but FEncoding plays no part here.
void TRpcResult::SaveAsJSONToUnicodeStream(TStream& o, std::string_view jsonCb, bool iOnlyResult)
{
    std::string Out;
    WriteJsonDocument(Out, jsonCb, iOnlyResult);
    TRpcBase::WriteText(o, Out, &TEncoding::Unicode());
}

std::unique_ptr<TMemoryStream> TRpcResult::SaveToStream(std::string_view jsonCb, bool iOnlyResult)
{
    auto S = std::make_unique<TMemoryStream>();
    SaveAsJSONToStream(*S, jsonCb, iOnlyResult);
    return S;
}

std::string TRpcResult::SaveAsJson(bool iOnlyResult)
{
    std::string Out;
    WriteJsonDocument(Out, {}, iOnlyResult);
    return Out;
}

// An error gives an empty text, so callers that need the reason must ask ErrorCode and
// ErrorMessage.
std::string TRpcResult::SaveToString() { return IsError() ? std::string() : SaveAsJson(true); }

// Nothing is cleared first: loading {"a":1} and then [2] leaves two parameters, and ContentRoot
// still answers the first. A text that fails midway throws, and the nodes read until then stay in
// the document.
void TRpcResult::LoadFromString(std::string_view iText)
{
    TJsonParser Parser(this);
    Parser.ParseString(iText);
}

void TRpcResult::LoadFromFile(std::string_view iFileName) { LoadFromString(rpcstruct_detail::FileText(iFileName)); }

void TRpcResult::Assign(TRpcResult* iSrc)
{
    // From itself nothing changes: Clear would empty the source first.
    if (!iSrc || iSrc == this)
        return;
    FEncoding = iSrc->FEncoding;
    FFileName = iSrc->FFileName;
    FOptions = iSrc->FOptions;
    // Merge adds to what is there, so the old content has to go first.
    Clear();
    Merge(iSrc);
}

// A source in error hands over its fault alone, not its parameters. What this document already
// holds is not cleared.
void TRpcResult::Merge(TRpcResult* iSrc)
{
    if (!iSrc)
        return;
    if (iSrc == this) {
        // Its own nodes appended once: copied first, as the list grows.
        TRpcResult Copy;
        // Inside this call and the next, source and target differ, so neither comes back to this
        // branch.
        Copy.Assign(iSrc);
        Merge(&Copy);
        return;
    }
    if (iSrc->IsError())
        GetFault()->Assign(iSrc->FFault_);
    else if (iSrc->FParams)
        Params()->Assign(iSrc->FParams);
}

// Never null, but not a pure read: an empty document gains a struct as its first parameter.
TRpcBase* TRpcResult::ContentRoot()
{
    if (!FParams || FParams->ValueCount() == 0)
        Params()->AddStruct();
    return FParams->GetValue(0);
}

TRpcStruct* TRpcResult::ContentStruct()
{
    TRpcBase* Root = ContentRoot();
    return Root->IsA(&TRpcStruct::RpcClass) ? static_cast<TRpcStruct*>(Root) : nullptr;
}

// On an empty document the first accessor called fixes the kind: after ContentArray has made an
// array, ContentStruct answers null.
TRpcArray* TRpcResult::ContentArray()
{
    if (!FParams || FParams->ValueCount() == 0)
        Params()->AddArray();
    TRpcBase* Root = FParams->GetValue(0);
    return Root->IsA(&TRpcArray::RpcClass) ? static_cast<TRpcArray*>(Root) : nullptr;
}

// Earlier parameters and any earlier fault are dropped. The two member names are those the XML-RPC
// standard sets for a fault.
void TRpcResult::EncodeError(std::int32_t iErrorCode, std::string_view iErrorString)
{
    Clear();
    TRpcStruct* S = GetFault()->AddStruct();
    S->AddInt("faultCode", iErrorCode);
    S->AddString("faultString", iErrorString);
}

// XML-RPC, REST and any other format share the text/xml default. The charset is the caller's
// iEncoding, not FEncoding.
std::string TRpcResult::ContentType(std::string_view iResponseFormat, std::string_view iEncoding)
{
    switch (TXmlRpcUtility::StringToResponseFormat(iResponseFormat)) {
    case rJSON:
        return Format("application/x-javascript; charset=%s", {iEncoding});
    case rHTML:
        return Format("text/html; charset=%s", {iEncoding});
    default:
        return Format("text/xml; charset=%s", {iEncoding});
    }
}

std::string TRpcResult::ContentToString(std::string_view iResponseFormat, std::string_view iJsonCB)
{
    TXmlResponseFormatType Kind = TXmlRpcUtility::StringToResponseFormat(iResponseFormat);
    switch (Kind) {
    case rXMLRPC:
    case rREST: {
        // The XML-RPC document writes both: the "rest" error form and the XML-RPC text.
        std::unique_ptr<TxmlDocument, TxmlFree> Xml(SaveAsXml());
        // The cast relies on SaveAsXml making its document as a TXmlRpcResult.
        return static_cast<TXmlRpcResult*>(Xml.get())->ContentToString(iResponseFormat, iJsonCB);
    }
    case rJSON: {
        std::string Json = SaveAsJson(false);
        if (iJsonCB.empty())
            return Json;
        // The callback is wrapped here without the final semicolon that WriteJsonDocument adds,
        // hence the plain SaveAsJson above.
        return std::string(iJsonCB) + "(" + Json + ")";
    }
    case rHTML:
        if (IsError()) {
            // The page (hook or escaped minimal page) is the XML-RPC document's.
            std::unique_ptr<TxmlDocument, TxmlFree> Xml(SaveAsXml());
            return static_cast<TXmlRpcResult*>(Xml.get())->ContentToString(iResponseFormat, iJsonCB);
        }
        return SaveToString();
    default:
        return SaveToString();
    }
}

// Walks a path of struct members: "a/b" looks up "a" in the first parameter, then "b" inside it.
// An optional key that is missing gives 0, the same as a stored 0. A segment before the last that
// is not a struct throws even when the key is optional. A name containing a slash cannot be
// reached.
Variant TRpcResult::FindValueByKey(std::string_view aKey, bool aMandatory)
{
    Variant Result(0);
    TRpcStruct* Current = ContentStruct();
    if (!Current)
        return Result;  // the first parameter is not a struct: nothing to start from
    while (true) {
        std::size_t Slash = aKey.find('/');
        // Without a slash the count is npos, so the segment is the whole rest of the key.
        std::string_view Segment = aKey.substr(0, Slash);
        TRpcBase* Node = Current->FindValue(Segment);
        if (!Node) {
            if (aMandatory)
                throw TRpcException(Format("\"%s\" was not found in \"%s\"", {Segment, SaveAsJson(false)}));
            return Result;
        }
        if (Slash == std::string_view::npos)
            return Node->ValueAsVariant();
        if (!Node->IsA(&TRpcStruct::RpcClass))
            throw TRpcException(Format("\"%s\" is expected to be a struct in \"%s\"", {Segment, SaveAsJson(false)}));
        Current = static_cast<TRpcStruct*>(Node);
        aKey = aKey.substr(Slash + 1);
    }
}

namespace {

// Declared ahead because MemberToXml and ToXml call each other for nested values.
void ToXml(TRpcBase* N, TxmlRpcContainer& Into);

// XML-RPC's int has 32 bits: a larger integer goes as a double, and one that
// no double holds to the unit is refused rather than sent changed.
double Int64AsDouble(const TRpcInt64* N)
{
    const std::int64_t V = N->Value();
    const double D = static_cast<double>(V);
    // The bound must be tested first: the largest 64-bit integer rounds up to 2^63, and casting
    // that back is undefined. The cast back finds the other losses: 9007199254740993 returns as
    // 9007199254740992 and is refused, while 3000000000 passes.
    if (D >= 0x1p63 || static_cast<std::int64_t>(D) != V)
        throw TRpcException(Format(TranslateString("L'entier %s ne peut pas s'écrire en XML-RPC sans changer : son "
                                                   "type double ne le tient pas à l'unité."),
                                   {std::to_string(V)}));
    return D;
}

// The named twin of ToXml. A kind added to one chain must be added to the other, as a node that
// matches no branch is dropped silently.
void MemberToXml(std::string_view Name, TRpcBase* N, TxmlRpcStruct& Into)
{
    if (N->IsA(&TRpcInt::RpcClass))
        Into.AddInt(Name, static_cast<TRpcInt*>(N)->Value());
    else if (N->IsA(&TRpcInt64::RpcClass))
        Into.AddDouble(Name, Int64AsDouble(static_cast<TRpcInt64*>(N)));
    else if (N->IsA(&TRpcString::RpcClass))
        Into.AddString(Name, static_cast<TRpcString*>(N)->Value());
    else if (N->IsA(&TRpcDouble::RpcClass))
        Into.AddDouble(Name, static_cast<TRpcDouble*>(N)->Value());
    else if (N->IsA(&TRpcDateTime::RpcClass))
        Into.AddDateTime(Name, static_cast<TRpcDateTime*>(N)->Value());
    else if (N->IsA(&TRpcBoolean::RpcClass))
        Into.AddBoolean(Name, static_cast<TRpcBoolean*>(N)->Value());
    else if (N->IsA(&TRpcStruct::RpcClass)) {
        // The JSON parser keeps null as an empty struct, so it leaves here as a struct without
        // members.
        auto* S = static_cast<TRpcStruct*>(N);
        TxmlRpcStruct* Child = Into.AddStruct(Name);
        for (int I = 0; I < S->Count(); ++I)
            MemberToXml(S->GetNames(I), S->GetValueIndex(I), *Child);
    } else if (N->IsA(&TRpcArray::RpcClass)) {
        auto* A = static_cast<TRpcArray*>(N);
        TxmlRpcArray* Child = Into.AddArray(Name);
        // Array items have no name, so they go through ToXml; struct members come back to
        // MemberToXml.
        for (int I = 0; I < A->ValueCount(); ++I)
            ToXml(A->GetValue(I), *Child);
    }
}

void ToXml(TRpcBase* N, TxmlRpcContainer& Into)
{
    if (N->IsA(&TRpcInt::RpcClass))
        Into.AddInt(static_cast<TRpcInt*>(N)->Value());
    else if (N->IsA(&TRpcInt64::RpcClass))
        Into.AddDouble(Int64AsDouble(static_cast<TRpcInt64*>(N)));
    else if (N->IsA(&TRpcString::RpcClass))
        Into.AddString(static_cast<TRpcString*>(N)->Value());
    else if (N->IsA(&TRpcDouble::RpcClass))
        Into.AddDouble(static_cast<TRpcDouble*>(N)->Value());
    else if (N->IsA(&TRpcDateTime::RpcClass))
        Into.AddDateTime(static_cast<TRpcDateTime*>(N)->Value());
    else if (N->IsA(&TRpcBoolean::RpcClass))
        Into.AddBoolean(static_cast<TRpcBoolean*>(N)->Value());
    else if (N->IsA(&TRpcStruct::RpcClass)) {
        auto* S = static_cast<TRpcStruct*>(N);
        TxmlRpcStruct* Child = Into.AddStruct();
        for (int I = 0; I < S->Count(); ++I)
            MemberToXml(S->GetNames(I), S->GetValueIndex(I), *Child);
    } else if (N->IsA(&TRpcArray::RpcClass)) {
        auto* A = static_cast<TRpcArray*>(N);
        TxmlRpcArray* Child = Into.AddArray();
        for (int I = 0; I < A->ValueCount(); ++I)
            ToXml(A->GetValue(I), *Child);
    }
    // currency and delegates are left out
}

} // namespace

// The caller owns the document and must free it, as ContentToString does with TxmlFree.
TxmlDocument* TRpcResult::SaveAsXml()
{
    // Held until whole: a value XML-RPC cannot carry is refused midway.
    TxmlPtr<TXmlRpcResult> Xml(new TXmlRpcResult(nullptr));
    Xml->SetEncoding(FEncoding);
    // Only the code and the message of a fault travel, in a newly encoded error; parameters held
    // beside it are not written.
    if (IsError()) {
        Xml->EncodeError(ErrorCode(), ErrorMessage());
        return Xml.release();
    }
    if (FParams)
        for (int I = 0; I < FParams->ValueCount(); ++I)
            ToXml(FParams->GetValue(I), *Xml->Params());
    return Xml.release();
}

#pragma once

// Method signatures: a text such as "function(const p1:string; p2:Integer):
// Integer;" parsed into a descriptor (kind, names, parameters, result and
// the errors found) and written back in three forms: the signature, a
// compact run-time-type form and a one-code-per-parameter string. Each
// parameter also carries its value or values, with defaults and text
// conversion through its run-time type.

#include "vruntype.h"

#include "object.h"
#include "units.h"
#include "variants.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class TscrLexAnalyser;

// How a MIME part is encoded.
enum TMimeEncodingStyle { mime7Bits, mime8Bits, mimeBinary, mimeQuotedPrintable, mimeBase64 };

enum TMethodType { mtFunc, mtProc, mtConstructor, mtDestructor, mtProperty };

enum TMethodParamCall {
    mpcStack, mpcVar, mpcConst, mpcOut, mpcResult, mpcIndexed, mpcClassId, mpcConst_, mpcOut_,
    mpchConst, mpchOut, mpchConst_, mpchOut_
};

enum TMethodParamDirection { mpdIn, mpdOut, mpdhIn, mpdhOut };

enum TMethodParamType {
    mptString, mptInteger, mptLongInt, mptBoolean, mptDateTime, mptCurrency, mptDouble, mptVariant, mptClass,
    mptOID, mptClassList, mptEnum
};

// "Function " and so on: each ends with a blank.
extern const std::array<std::string_view, 5> MethodTypeNames;
extern const std::array<std::string_view, 12> MethodParamTypeNames;

// Whether a name that is no run-time type is a class that may be a
// parameter type. The default answers false; the scripting wrappers install
// theirs when they start.
using TClassParamCheck = bool (*)(std::string_view aClassName);
extern TClassParamCheck ClassParamCheck;
bool DefaultClassParamCheck(std::string_view aClassName);

// The qualifier of a function whose result is a class; nothing installs one.
using TMethodQualifierResolver = TObject* (*)(std::string_view aClassName);
extern TMethodQualifierResolver MethodQualifierResolver;

class TMethodParam : public TObject
{
public:
    TMethodParam() = default;
    ~TMethodParam() override;
    TMethodParam(const TMethodParam&) = delete;
    TMethodParam& operator=(const TMethodParam&) = delete;

    const std::string& pName() const { return fName; }
    void SetpName(std::string_view Value) { fName = Value; }
    TMethodParamCall pCall() const { return fCall; }
    void SetpCall(TMethodParamCall Value) { fCall = Value; }
    TMethodParamType pType() const { return fType; }
    void SetpType(TMethodParamType Value) { fType = Value; }
    const std::string& pClass() const { return fClass; }
    void SetpClass(std::string_view Value) { fClass = Value; }
    const TRuntimeTypeInfo& pRuntimeType() const { return fRuntimeType; }
    void SetpRuntimeType(const TRuntimeTypeInfo& Value) { fRuntimeType = Value; }
    const std::string& pTypeName() const { return fTypeName; }
    // Resolves the type. A registered type that cannot be a parameter
    // (such as wideString) raises "Le type %s ne peut pas être utilisé
    // comme paramètre"; an unknown one leaves the unknown type.
    void SetpTypeName(std::string_view Value);
    const std::string& pMimeFacet() const { return fpMimeFacet; }
    void SetpMimeFacet(std::string_view Value) { fpMimeFacet = Value; }
    const std::string& pPartFacet() const { return fpPartFacet; }
    void SetpPartFacet(std::string_view Value) { fpPartFacet = Value; }
    bool isArray() const { return fisArray; }
    void SetisArray(bool Value) { fisArray = Value; }
    TMimeEncodingStyle pMimeEncoding() const { return mimeBinary; }

    bool isClass() const { return fType == mptClass || fType == mptClassList; }
    TMethodParamDirection aDirection() const;
    bool isInParameter() const;
    bool isOutParameter() const;
    std::string Signature() const;
    std::string RTTISignature() const;

    // Copies everything, the type name without resolving it again.
    void Assign(const TMethodParam& iParam);

    // ---- values. An array parameter keeps a variant array 0..n: element 0
    // holds the count n, value i sits in element i + 1.
    Variant pValue;

    // V becomes the value (by reference for custom kinds).
    void AssignValue(Variant& V) const;
    // The value becomes V, keeping object reference counts right.
    void AffectValue(const Variant& V);
    // Value Index of an array parameter; Null past the end or below 0.
    void AssignValue(int Index, Variant& V) const;
    void AffectValue(int Index, const Variant& V);
    int ValueCount();
    // A Null value reads as the parameter type's default.
    Variant getValue(int index) const;
    void setValue(int index, const Variant& value);
    std::string getValueAsTexts(int index) const;
    void setValueAsTexts(int index, std::string_view text);
    std::string ValueAsText() const { return getValueAsTexts(0); }
    void SetValueAsText(std::string_view text) { setValueAsTexts(0, text); }
    void AddValue(std::string_view s);
    void AddValue(const char* s) { AddValue(std::string_view(s)); }
    void AddValue(const std::string& s) { AddValue(std::string_view(s)); }
    void AddValue(const Variant& V);
    // Releases a held object and leaves the value unassigned.
    void ClearValues();
    std::string SerializeValue(const Variant& V) const;
    Variant UnSerializeValue(std::string_view text) const;

private:
    // Index checks: a negative index, or one past the values, raises
    // "Array parameter %s : Index %d out of range %d".
    void CheckIndex(int Index) const;
    void CheckWriteIndex(int Index) const;
    void MakeRoom(int Index);
    [[noreturn]] void IndexError(int Index) const;
    int HighBound() const;

    std::string fName;
    TMethodParamCall fCall = mpcStack;
    TMethodParamType fType = mptString;
    std::string fClass;
    TRuntimeTypeInfo fRuntimeType;
    std::string fTypeName;
    std::string fpMimeFacet;
    std::string fpPartFacet;
    bool fisArray = false;
};

// The default value of a parameter type, given for a Null value.
Variant ParamTypeDefaultValue(TMethodParamType Type);

class TMethodDescriptor : public TObject
{
public:
    TMethodDescriptor();
    explicit TMethodDescriptor(std::string_view iSignature);
    ~TMethodDescriptor() override;
    TMethodDescriptor(const TMethodDescriptor&) = delete;
    TMethodDescriptor& operator=(const TMethodDescriptor&) = delete;

    std::string Signature() const;
    // Parses: syntax and type errors never raise, they set Error and
    // ErrorMsg and keep what was parsed.
    void SetSignature(std::string_view Value);
    std::string RTTISignature() const;
    std::string ScriptParams() const;
    std::string QualifiedName() const;

    int Count() const { return static_cast<int>(FItems.size()); }
    TMethodParam* getItem(int Index) const;
    int ParameterCount() const;
    bool hasParameters() const;
    bool hasParameters(TMethodParamDirection iType) const;
    bool hasInParamaters() const;
    int FindParamIndex(std::string_view iName) const;
    TMethodParam* FindParam(std::string_view iName) const;
    // Frees the parameters; kind, names, flags and error stay.
    void Clear();
    void Assign(const TMethodDescriptor* iParams);
    bool isJSON() const;
    // The qualifier of a function returning a class; raises EAssertionFailed
    // when no resolver is installed.
    TObject* MethodQualifier() const;

    static std::string SignatureToRTTI(std::string_view iSignature);
    static bool isJSONSignature(std::string_view iSignature);

    bool isClassMethod() const { return fisClassMethod; }
    void SetisClassMethod(bool Value) { fisClassMethod = Value; }
    TMethodType MethodType() const { return FmType; }
    void SetMethodType(TMethodType Value) { FmType = Value; }
    const std::string& MethodName() const { return FmName; }
    void SetMethodName(std::string_view Value) { FmName = Value; }
    const std::string& ObjectName() const { return FoName; }
    void SetObjectName(std::string_view Value) { FoName = Value; }
    TMethodParam* MethodResult() const { return FmResult; }
    bool Error() const { return FError; }
    const std::string& ErrorMsg() const { return FerrorMsg; }
    std::int32_t Tag() const { return fTag; }
    void SetTag(std::int32_t Value) { fTag = Value; }

    // ---- values
    void AffectValues(std::span<const Variant> values);
    void AssignReturnParams(std::span<Variant> values) const;
    void AssignReturnParams(std::span<Variant> values, Variant& result) const;

private:
    friend struct TSignatureGrammar;

    TMethodParam* AddParam(std::unique_ptr<TMethodParam> Param);
    void AddError(std::string_view Message);
    void Check();

    // Actions of the signature grammar.
    using TAct = void (TMethodDescriptor::*)(TscrLexAnalyser* Sender, std::int32_t Token, std::string_view value);
    void ActKeep(TscrLexAnalyser* Sender, std::int32_t Token, std::string_view value);
    template <TMethodType K>
    void ActKind(TscrLexAnalyser* Sender, std::int32_t Token, std::string_view value);
    void ActClass(TscrLexAnalyser* Sender, std::int32_t Token, std::string_view value);
    void ActName(TscrLexAnalyser* Sender, std::int32_t Token, std::string_view value);
    void ActQualify(TscrLexAnalyser* Sender, std::int32_t Token, std::string_view value);
    template <TMethodParamCall M>
    void ActMode(TscrLexAnalyser* Sender, std::int32_t Token, std::string_view value);
    void ActArray(TscrLexAnalyser* Sender, std::int32_t Token, std::string_view value);
    void ActGroup(TscrLexAnalyser* Sender, std::int32_t Token, std::string_view value);
    void ActFacetsAndGroup(TscrLexAnalyser* Sender, std::int32_t Token, std::string_view value);
    void ActResult(TscrLexAnalyser* Sender, std::int32_t Token, std::string_view value);
    void ActIndex(TscrLexAnalyser* Sender, std::int32_t Token, std::string_view value);
    void ActPropertyResult(TscrLexAnalyser* Sender, std::int32_t Token, std::string_view value);

    std::vector<std::unique_ptr<TMethodParam>> FItems;
    bool fisClassMethod = false;
    TMethodParamCall FpCall = mpcStack;
    TMethodType FmType = mtFunc;
    std::string FmName;
    std::string FoName;
    TMethodParam* FmResult = nullptr;
    bool FError = false;
    std::string FerrorMsg;
    std::string fMimeFacet;
    std::string fPartFacet;
    bool fisArray = false;
    std::int32_t fTag = 0;
};

// A signature text for a routine described by parameter codes (0 value,
// 1 var, 3 array, 4 property, 6 class; other codes add nothing).
std::string BuildScriptSignature(std::string_view Name, bool isFunction, std::span<const int> Codes, int High);

// The shared descriptors, named after their shape: Proc, Func or Prop, then
// one mark per parameter (C const, v var, A "Array of", ClassId classid,
// none for a plain one) with its type (S string, I Integer, B boolean,
// D TDatetime, O TObject, V variant), then _ and the result's type.
enum TSharedSignature {
    ssProc, ssProcV, ssProcVV, ssProcVAV, ssProcCS, ssProcB, ssProcD, ssProcCSI, ssProcCSO, ssProcCSCV,
    ssProcCSID, ssProcCSCSID, ssProcCSCS, ssProcO, ssProcCSCSCI, ssProcOI, ssProcCI, ssProcCICS,
    ssProcCICSCS, ssProcCICV, ssProcCSCVCV, ssProcCSCVCVAV, ssProcCSvBvBvB, ssProcCSII, ssFuncClassIdS_V,
    ssFunc_V, ssFunc_S, ssFunc_I, ssFunc_B, ssFunc_O, ssFuncCS_V, ssFuncCSCS_S, ssFuncCSCS_V, ssFuncCSCV_V,
    ssFuncCSCSCV_V, ssFuncO_B, ssFuncOvS_B, ssFuncOvS_I, ssFuncOCS_B, ssFuncOCSvS_B, ssFuncCS_B, ssFuncCS_S,
    ssFuncCSAV_V, ssFuncICSAV_I, ssFuncCSSAV_I, ssFuncCSSAV_B, ssFuncCS_I, ssFuncCSII_I, ssFuncASAIAI_B,
    ssFuncCSS_I, ssFuncCSSvS_I, ssFuncCSS_B, ssFuncI_V, ssFuncCSvS_B, ssPropI_S, ssPropI_V, ssPropV_V,
    ssPropS_V, ssPropAV_V, ssFuncI_I, ssProcIV,
    ssCount
};

extern const std::array<std::string_view, ssCount> SharedSignatureTexts;
extern TMethodDescriptor* SharedDescriptors[ssCount];

// Installs the default class check, sets the parameter types of the
// run-time types and parses the shared descriptors (needs UnitVRuntype).
extern const TUnit UnitUMethods;

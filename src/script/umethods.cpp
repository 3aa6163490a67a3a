#include "umethods.h"

#include "uq7lex.h"

#include "uq7tools.h"
#include "utranslate.h"

#include "datetime.h"
#include "format.h"
#include "sysutils.h"
#include "ustring.h"
#include "vruntype.h"

#include <climits>

constinit const std::array<std::string_view, 5> MethodTypeNames = {
    "Function ", "Procedure ", "Constructor ", "Destructor ", "Property "};
constinit const std::array<std::string_view, 12> MethodParamTypeNames = {
    "String", "Integer", "LongInt", "Boolean", "DateTime", "Currency", "Double", "Variant", "Classe", "OID",
    "ClassList", "Enuméré"};

bool DefaultClassParamCheck(std::string_view)
{
    return false;
}

constinit TClassParamCheck ClassParamCheck = &DefaultClassParamCheck;
constinit TMethodQualifierResolver MethodQualifierResolver = nullptr;

namespace {

// ---------------------------------------------------------------- modes and types

struct TParamCallShape
{
    std::string_view Prefix;      // written before the name
    TMethodParamDirection Direction;
    std::string_view FormPrefix;  // of the run-time-type form
    std::string_view Code;        // of the script-parameter string
    std::string_view ArrayCode;
};

constexpr TParamCallShape ParamCallShapes[] = {
    /* mpcStack   */ {"", mpdIn, "00", "0", "3"},
    /* mpcVar     */ {"var ", mpdOut, "01", "1", "7"},
    /* mpcConst   */ {"const ", mpdIn, "02", "0", "3"},
    /* mpcOut     */ {"out ", mpdOut, "01", "1", "7"},
    /* mpcResult  */ {"", mpdOut, ":", "", ""},
    /* mpcIndexed */ {"", mpdIn, "", "4", "4"},
    /* mpcClassId */ {"classid ", mpdIn, "", "6", "6"},
    /* mpcConst_  */ {"const_ ", mpdIn, "02", "0", "3"},
    /* mpcOut_    */ {"out_ ", mpdOut, "01", "1", "7"},
    /* mpchConst  */ {"hconst ", mpdhIn, "02", "0", "3"},
    /* mpchOut    */ {"hout ", mpdhOut, "01", "1", "7"},
    /* mpchConst_ */ {"hconst_ ", mpdhIn, "02", "0", "3"},
    /* mpchOut_   */ {"hout_ ", mpdhOut, "01", "1", "7"},
};

const TParamCallShape& ShapeOf(TMethodParamCall Call)
{
    return ParamCallShapes[static_cast<std::size_t>(Call)];
}

constexpr std::string_view ParamTypeForms[] = {"STRING", "INTEGER", "LONGINT", "BOOLEAN", "DATETIME", "CURRENCY",
                                               "DOUBLE", "VARIANT", "",       "STRING",  "",         ""};

constexpr std::string_view MethodTypeLetters[] = {"F", "P", "C", "D", "?"};

// The variant type of a value read from text when the parameter has no run-time type.
constexpr TVarType ParamTypeVarTypes[] = {varUString, varInteger, varInt64, varBoolean, varDate,    varCurrency,
                                          varDouble,  varVariant, varUString, varNull,  varNull,    varInteger};

void EmptyPile(TscrLexAnalyser* Sender)
{
    Sender->Pop(INT_MAX);
}

std::string PileEntry(TscrLexAnalyser* Sender, int Index)
{
    const auto& Pile = Sender->Pile();
    if (Index < 0 || Index >= static_cast<int>(Pile.size()))
        return {};
    return Pile[static_cast<std::size_t>(Index)].Text;
}

int PileCount(TscrLexAnalyser* Sender)
{
    return static_cast<int>(Sender->Pile().size());
}

} // namespace

// ---------------------------------------------------------------- TMethodParam

TMethodParam::~TMethodParam()
{
    ClearValues();
}

void TMethodParam::SetpTypeName(std::string_view Value)
{
    fTypeName = Value;
    fClass.clear();
    if (!GlbRuntimeTypeList->Find(Value, /*iSimpleType=*/false, fRuntimeType)) {
        fClass = Value;
        fType = mptClass;
        fRuntimeType.SetSimpleType(ClassParamCheck(Value) ? static_cast<TRuntimeType*>(GlbPersistentType)
                                                          : static_cast<TRuntimeType*>(GlbUnknownType));
        return;
    }
    TRuntimeType* Type = fRuntimeType.aType;
    if (Type->ClassType()->InheritsFrom(&TObjectType::ClassInfo)) {
        fClass = Value;
        fType = mptClass;
    }
    else if (Type->ClassType()->InheritsFrom(&TEnumType::ClassInfo)) {
        fClass = Value;
        fType = mptEnum;
    }
    else {
        std::int32_t ParamType = Type->AsParamType();
        if (ParamType < 0 || ParamType > mptEnum)
            throw Exception(Format("Le type %s ne peut pas être utilisé comme paramètre", {Type->TypeName()}));
        fType = static_cast<TMethodParamType>(ParamType);
        if (fType == mptClass)
            fClass = Value;
    }
    if (Type->ClassType()->InheritsFrom(&TClassType::ClassInfo) && fClass.size() > 4 &&
        fClass.find("List") == fClass.size() - 4) {
        fType = mptClassList;
        fClass.resize(fClass.size() - 4);
    }
}

TMethodParamDirection TMethodParam::aDirection() const
{
    return ShapeOf(fCall).Direction;
}

bool TMethodParam::isInParameter() const
{
    TMethodParamDirection D = aDirection();
    return D == mpdIn || D == mpdhIn;
}

bool TMethodParam::isOutParameter() const
{
    TMethodParamDirection D = aDirection();
    return D == mpdOut || D == mpdhOut;
}

std::string TMethodParam::Signature() const
{
    std::string TypeText;
    if (fType == mptClassList)
        TypeText = fClass + "List";
    else if (fType == mptClass)
        TypeText = fClass;
    else if (!fTypeName.empty())
        TypeText = fTypeName;
    else
        TypeText = MethodParamTypeNames[static_cast<std::size_t>(fType)];
    if (fisArray)
        TypeText = "Array of " + TypeText;
    std::string Text;
    if (fCall == mpcResult || fCall == mpcIndexed)
        Text = ":" + TypeText;
    else
        Text = std::string(ShapeOf(fCall).Prefix) + fName + ":" + TypeText;
    if (!fpMimeFacet.empty())
        Text += "{Mime:" + fpMimeFacet + "}";
    if (!fpPartFacet.empty())
        Text += "{Part:" + fpPartFacet + "}";
    return Text;
}

std::string TMethodParam::RTTISignature() const
{
    std::string Text(isClass() ? std::string_view("08") : ShapeOf(fCall).FormPrefix);
    if (fType == mptClass)
        Text += UpperCase(fClass);
    else if (fType == mptClassList)
        Text += UpperCase(fClass + "List");
    else
        Text += ParamTypeForms[static_cast<std::size_t>(fType)];
    return Text;
}

void TMethodParam::Assign(const TMethodParam& iParam)
{
    fName = iParam.fName;
    fCall = iParam.fCall;
    fType = iParam.fType;
    fClass = iParam.fClass;
    fRuntimeType = iParam.fRuntimeType;
    fTypeName = iParam.fTypeName;
    fpMimeFacet = iParam.fpMimeFacet;
    fpPartFacet = iParam.fpPartFacet;
    fisArray = iParam.fisArray;
    VarAssignRefCounted(pValue, iParam.pValue);
}

// ---------------------------------------------------------------- values

Variant ParamTypeDefaultValue(TMethodParamType Type)
{
    switch (Type) {
    case mptString:
    case mptOID:
        return Variant("");
    case mptInteger:
        return Variant(0);
    case mptLongInt:
        return Variant(0LL);
    case mptBoolean:
        return Variant(false);
    case mptDateTime:
        return Variant::FromDate(Now());
    case mptCurrency:
        return Variant(Currency());
    case mptDouble:
        return Variant(0.0);
    case mptVariant:
        return Variant::Null();
    case mptClass:
    case mptClassList: {
        Variant V;
        V.SetCustom(varObject, nullptr);
        return V;
    }
    case mptEnum:
        break;
    }
    return Variant();
}

int TMethodParam::HighBound() const
{
    return VarIsArray(pValue) ? VarArrayHighBound(pValue, 1) : 0;
}

void TMethodParam::IndexError(int Index) const
{
    throw Exception(Format("Array parameter %s : Index %d out of range %d", {fName, Index, HighBound()}));
}

void TMethodParam::CheckIndex(int Index) const
{
    // Index + 1 > HighBound(), without overflowing at the top of int.
    if (Index < 0 || Index >= HighBound())
        IndexError(Index);
}

void TMethodParam::CheckWriteIndex(int Index) const
{
    // A negative index would reach the count in element 0 or outside the
    // array; value Index needs the high bound Index + 1 and Index + 2
    // elements, both counted in int.
    if (Index < 0 || Index > INT_MAX - 2)
        IndexError(Index);
}

void TMethodParam::MakeRoom(int Index)
{
    CheckWriteIndex(Index);
    int n = Index + 1;
    if (pValue.IsEmpty() || pValue.IsNull()) {
        pValue = VarArrayCreate({0, n}, varVariant);
        VarArrayPut(pValue, Variant(n), {0});
        return;
    }
    if (!VarIsArray(pValue))
        throw Exception(Format("Array parameter (%s): value is not an array", {fName}));
    if (n >= HighBound()) {
        VarArrayRedim(pValue, n);
        VarArrayPut(pValue, Variant(n), {0});
    }
}

void TMethodParam::AssignValue(Variant& V) const
{
    VarCopyByRef(V, pValue);
}

void TMethodParam::AffectValue(const Variant& V)
{
    VarAssignRefCounted(pValue, V);
}

void TMethodParam::AssignValue(int Index, Variant& V) const
{
    if (!VarIsArray(pValue))
        throw Exception(Format("Invalid operation, parameter %s is not an array", {fName}));
    if (Index < 0 || Index >= HighBound()) {
        V = Variant::Null();
        return;
    }
    V = VarArrayGet(pValue, {Index + 1});
}

void TMethodParam::AffectValue(int Index, const Variant& V)
{
    if (!fisArray)
        throw Exception(Format("Invalid operation, parameter %s is not an array", {fName}));
    MakeRoom(Index);
    VarArrayPut(pValue, V, {Index + 1});
}

int TMethodParam::ValueCount()
{
    if (!fisArray)
        return 1;
    if (pValue.IsEmpty())
        MakeRoom(0);
    if (!VarIsArray(pValue))
        throw Exception(Format("Array parameter (%s): value is not an array", {fName}));
    return VarArrayGet(pValue, {0}).AsInteger();
}

Variant TMethodParam::getValue(int index) const
{
    Variant Value;
    if (fisArray) {
        CheckIndex(index);
        Value = VarArrayGet(pValue, {index + 1});
    }
    else
        Value = pValue;
    if (Value.IsNull())
        return ParamTypeDefaultValue(fType);
    return Value;
}

void TMethodParam::setValue(int index, const Variant& value)
{
    if (!fisArray) {
        // Counted like AffectValue, so that ClearValues releases only what was taken.
        VarAssignRefCounted(pValue, value);
        return;
    }
    MakeRoom(index);
    VarArrayPut(pValue, value, {index + 1});
}

std::string TMethodParam::getValueAsTexts(int index) const
{
    if (!fisArray)
        return SerializeValue(pValue);
    CheckIndex(index);
    return SerializeValue(VarArrayGet(pValue, {index + 1}));
}

void TMethodParam::setValueAsTexts(int index, std::string_view text)
{
    if (fisArray)
        CheckWriteIndex(index);
    setValue(index, UnSerializeValue(text));
}

void TMethodParam::AddValue(std::string_view s)
{
    if (fisArray)
        setValueAsTexts(ValueCount(), s);
    else
        SetValueAsText(s);
}

void TMethodParam::AddValue(const Variant& V)
{
    setValue(ValueCount(), V);
}

void TMethodParam::ClearValues()
{
    VarAssignRefCounted(pValue, Variant::Null());
    pValue.Clear();
}

std::string TMethodParam::SerializeValue(const Variant& V) const
{
    if (fRuntimeType.aType)
        return fRuntimeType.aType->Serialize(V);
    return SerializeVariant(V);
}

Variant TMethodParam::UnSerializeValue(std::string_view text) const
{
    if (fRuntimeType.aType)
        return fRuntimeType.aType->UnSerialize(text);
    return UnserializeVariant(ParamTypeVarTypes[static_cast<std::size_t>(fType)], text);
}

// ---------------------------------------------------------------- grammar

// The signature grammar, row for row: token definitions, keywords and
// transitions. Each parse loads them into its own scanner and analyser.
struct TSignatureGrammar
{
    enum : std::int32_t {
        tkEnd = -1, tkIdentifier = 0, tkEqual = 10, tkComma = 11, tkColon = 12, tkOpen = 14, tkClose = 15,
        tkSemicolon = 16, tkVar = 17, tkConst = 18, tkOut = 19, tkDot = 19, tkArray = 20, tkOf = 21,
        tkBraceOpen = 22, tkBraceClose = 23, tkSlash = 24, tkProcedure = 25, tkFunction = 26,
        tkConstructor = 27, tkDestructor = 28, tkProperty = 29, tkConst_ = 30, tkHConst = 31, tkHConst_ = 32,
        tkHOut = 33, tkHOut_ = 34, tkOut_ = 35, tkClassId = 36, tkClass = 37,
    };

    struct TPunctuation
    {
        char Char;
        std::int32_t Token;
    };
    static constexpr TPunctuation Punctuation[] = {
        {'=', tkEqual}, {',', tkComma}, {':', tkColon},  {'.', tkDot},   {';', tkSemicolon}, {'{', tkBraceOpen},
        {'}', tkBraceClose}, {'(', tkOpen}, {')', tkClose}, {'/', tkSlash}, {'[', tkOpen},      {']', tkClose},
    };

    struct TKeyword
    {
        const char* Name;
        std::int32_t Token;
    };
    static constexpr TKeyword Keywords[] = {
        {"var", tkVar},           {"const", tkConst},         {"const_", tkConst_},       {"out", tkOut},
        {"out_", tkOut_},         {"hconst", tkHConst},       {"hconst_", tkHConst_},     {"hout", tkHOut},
        {"hout_", tkHOut_},       {"classid", tkClassId},     {"array", tkArray},         {"of", tkOf},
        {"class", tkClass},       {"procedure", tkProcedure}, {"function", tkFunction},   {"constructor", tkConstructor},
        {"destructor", tkDestructor}, {"property", tkProperty},
    };

    using D = TMethodDescriptor;
    struct TRow
    {
        std::int32_t State, Token, Next;
        D::TAct Action1, Action2;
    };
    static constexpr D::TAct keep = &D::ActKeep;
    static constexpr D::TAct name = &D::ActName;
    static constexpr D::TAct group = &D::ActGroup;
    static constexpr D::TAct facetsAndGroup = &D::ActFacetsAndGroup;
    static constexpr D::TAct array = &D::ActArray;

    static constexpr TRow Transitions[] = {
        {0, tkClass, 4, keep, &D::ActClass},
        {0, tkProcedure, 2, keep, &D::ActKind<mtProc>},
        {0, tkFunction, 2, keep, &D::ActKind<mtFunc>},
        {0, tkConstructor, 2, keep, &D::ActKind<mtConstructor>},
        {0, tkDestructor, 2, keep, &D::ActKind<mtDestructor>},
        {0, tkProperty, 50, keep, &D::ActKind<mtProperty>},
        {4, tkProcedure, 2, keep, &D::ActKind<mtProc>},
        {4, tkFunction, 2, keep, &D::ActKind<mtFunc>},
        {4, tkIdentifier, 3, keep, &D::ActQualify},
        {2, tkEnd, 9999, nullptr, nullptr},
        {2, tkSemicolon, 42, nullptr, nullptr},
        {2, tkIdentifier, 3, keep, name},
        {2, tkOpen, 10, nullptr, nullptr},
        {3, tkDot, 4, nullptr, nullptr},
        {3, tkOpen, 10, nullptr, nullptr},
        {3, tkColon, 41, nullptr, nullptr},
        {3, tkSemicolon, 42, nullptr, nullptr},
        {3, tkEnd, 9999, nullptr, nullptr},
        {10, tkVar, 15, &D::ActMode<mpcVar>, nullptr},
        {10, tkConst, 15, &D::ActMode<mpcConst>, nullptr},
        {10, tkConst_, 15, &D::ActMode<mpcConst_>, nullptr},
        {10, tkHConst, 15, &D::ActMode<mpchConst>, nullptr},
        {10, tkHConst_, 15, &D::ActMode<mpchConst_>, nullptr},
        {10, tkOut, 15, &D::ActMode<mpcOut>, nullptr},
        {10, tkOut_, 15, &D::ActMode<mpcOut_>, nullptr},
        {10, tkHOut, 15, &D::ActMode<mpchOut>, nullptr},
        {10, tkHOut_, 15, &D::ActMode<mpchOut_>, nullptr},
        {10, tkClassId, 15, &D::ActMode<mpcClassId>, nullptr},
        {10, tkIdentifier, 20, &D::ActMode<mpcStack>, keep},
        {10, tkClose, 40, nullptr, nullptr},
        {15, tkIdentifier, 20, keep, nullptr},
        {20, tkComma, 15, nullptr, nullptr},
        {20, tkColon, 21, nullptr, nullptr},
        {21, tkIdentifier, 30, keep, nullptr},
        {21, tkArray, 22, array, nullptr},
        {22, tkOf, 23, nullptr, nullptr},
        {23, tkIdentifier, 30, keep, nullptr},
        {30, tkSemicolon, 10, group, nullptr},
        {30, tkClose, 40, group, nullptr},
        {30, tkBraceOpen, 31, keep, nullptr},
        {31, tkIdentifier, 32, keep, nullptr},
        {32, tkColon, 31, keep, nullptr},
        {32, tkSlash, 31, keep, nullptr},
        {32, tkBraceClose, 33, nullptr, nullptr},
        {33, tkSemicolon, 10, facetsAndGroup, nullptr},
        {33, tkClose, 40, facetsAndGroup, nullptr},
        {40, tkColon, 41, nullptr, nullptr},
        {40, tkSemicolon, 40, nullptr, nullptr},
        {40, tkEnd, 9999, nullptr, nullptr},
        {41, tkIdentifier, 42, keep, &D::ActResult},
        {42, tkSemicolon, 42, nullptr, nullptr},
        {42, tkEnd, 9999, nullptr, nullptr},
        {50, tkIdentifier, 51, keep, name},
        {50, tkOpen, 52, keep, name},
        {51, tkOpen, 52, nullptr, nullptr},
        {52, tkIdentifier, 53, keep, nullptr},
        {53, tkColon, 54, nullptr, nullptr},
        {54, tkIdentifier, 55, keep, &D::ActIndex},
        {54, tkArray, 60, array, nullptr},
        {60, tkOf, 54, nullptr, nullptr},
        {55, tkClose, 56, nullptr, nullptr},
        {56, tkColon, 57, nullptr, nullptr},
        {57, tkIdentifier, 58, keep, &D::ActPropertyResult},
        {58, tkSemicolon, 59, nullptr, nullptr},
        {58, tkEnd, 9999, nullptr, nullptr},
        {59, tkEnd, 9999, nullptr, nullptr},
    };
    static_assert(std::size(Transitions) == 66);

    static void Load(TMethodDescriptor& Descriptor, TscrCustomScanner& Scanner, TscrLexAnalyser& Analyser)
    {
        for (const TPunctuation& P : Punctuation) {
            const TscrCharSet Set = MakeCharSet(std::string_view(&P.Char, 1));
            Scanner.Tokens().Add(std::make_unique<TscrLexToken>(tktNormal, P.Token, std::string_view(&P.Char, 1),
                                                                Set, Set));
        }
        const TscrCharSet Letters = MakeCharSet("_", {{64, 90}, {'a', 'z'}});
        Scanner.Tokens().Add(std::make_unique<TscrLexToken>(tktNormal, tkIdentifier, "Identifier",
                                                            Letters | MakeCharSet("#"),
                                                            Letters | MakeCharSet("", {{'0', '9'}})));
        for (const TKeyword& K : Keywords)
            Scanner.Idens().Add(K.Name, K.Token);
        auto Bind = [&Descriptor](D::TAct Act) { return Act ? TsmAction(&Descriptor, Act) : TsmAction(); };
        for (const TRow& R : Transitions)
            Analyser.Transitions().Add(
                new TscrTransition(R.State, R.Token, R.Next, Bind(R.Action1), Bind(R.Action2)));
    }
};

// ---------------------------------------------------------------- TMethodDescriptor

TMethodDescriptor::TMethodDescriptor() = default;

TMethodDescriptor::TMethodDescriptor(std::string_view iSignature)
{
    SetSignature(iSignature);
}

TMethodDescriptor::~TMethodDescriptor() = default;

TMethodParam* TMethodDescriptor::AddParam(std::unique_ptr<TMethodParam> Param)
{
    FItems.push_back(std::move(Param));
    return FItems.back().get();
}

TMethodParam* TMethodDescriptor::getItem(int Index) const
{
    if (Index < 0 || Index >= Count())
        throw EListError(Format("List index out of bounds (%d)", {Index}));
    return FItems[static_cast<std::size_t>(Index)].get();
}

void TMethodDescriptor::AddError(std::string_view Message)
{
    FError = true;
    if (!FerrorMsg.empty())
        FerrorMsg += ",";
    FerrorMsg += Message;
}

void TMethodDescriptor::SetSignature(std::string_view Value)
{
    Clear();
    auto Scanner = std::make_unique<TscrStringScanner>(this, /*iUseDefault=*/false, Value);
    auto Analyser = std::make_unique<TscrLexAnalyser>(Scanner.get());
    TSignatureGrammar::Load(*this, *Scanner, *Analyser);
    FError = false;
    FerrorMsg.clear();
    Scanner->NextToken();
    if (Analyser->Analyse() != TscrLexAnalyser::EtatEnd) {
        FError = true;
        FerrorMsg = Format(TranslateString("Erreur de syntaxe Token:%s attendu:%s"),
                           {Scanner->sToken(), Analyser->Expected()});
    }
    Check();
}

void TMethodDescriptor::Check()
{
    if (FmType == mtFunc && !FmResult) {
        AddError(Format(TranslateString("La déclaration %s requiert un type résultat, corrigé en type variant"),
                        {MethodTypeNames[FmType]}));
        auto Result = std::make_unique<TMethodParam>();
        Result->SetpCall(mpcResult);
        Result->SetpName("Result");
        Result->SetpTypeName("variant");
        FmResult = AddParam(std::move(Result));
    }
    if (FmType == mtProc && FmResult) {
        AddError(Format(TranslateString("La déclaration %s dévrait être une fonction, corrigé en type fonction"),
                        {MethodTypeNames[FmType]}));
        FmType = mtFunc;
    }
    for (const auto& Item : FItems)
        if (Item->pRuntimeType().aType == GlbUnknownType)
            AddError(Format(TranslateString("le type du paramètre %s est inconnu %s"),
                            {Item->pName(), Item->pTypeName()}));
    for (std::size_t i = 0; i < FItems.size(); ++i)
        for (std::size_t j = i + 1; j < FItems.size(); ++j)
            if (SameText(FItems[i]->pName(), FItems[j]->pName()))
                AddError(Format(TranslateString("le paramètre %s est dupliqué"), {FItems[i]->pName()}));
}

std::string TMethodDescriptor::QualifiedName() const
{
    return FoName.empty() ? FmName : FoName + "." + FmName;
}

std::string TMethodDescriptor::Signature() const
{
    std::string Text(MethodTypeNames[FmType]);
    Text += QualifiedName();
    if (!FItems.empty()) {
        Text += FmType == mtProperty ? "[" : "(";
        std::size_t i = 0;
        for (; i < FItems.size(); ++i) {
            TMethodParamCall Call = FItems[i]->pCall();
            if (Call == mpcResult || Call == mpcIndexed)
                break;
            if (i > 0)
                Text += "; ";
            Text += FItems[i]->Signature();
        }
        Text += FmType == mtProperty ? "]" : ")";
        if (i + 1 == FItems.size())
            Text += FItems[i]->Signature();
    }
    Text += ";";
    if (fisClassMethod)
        Text = "Class " + Text;
    return Text;
}

std::string TMethodDescriptor::RTTISignature() const
{
    std::string Text(MethodTypeLetters[FmType]);
    Text += std::to_string(FItems.size());
    for (const auto& Item : FItems)
        Text += Item->RTTISignature();
    return Text;
}

std::string TMethodDescriptor::ScriptParams() const
{
    std::string Text;
    for (const auto& Item : FItems) {
        const TParamCallShape& Shape = ShapeOf(Item->pCall());
        Text += Item->isArray() ? Shape.ArrayCode : Shape.Code;
    }
    return Text.empty() ? "2" : Text;
}

int TMethodDescriptor::ParameterCount() const
{
    return Count() - (FmResult ? 1 : 0);
}

bool TMethodDescriptor::hasParameters() const
{
    if (FItems.empty())
        return false;
    return !(FItems.size() == 1 && FItems[0]->pCall() == mpcResult);
}

bool TMethodDescriptor::hasParameters(TMethodParamDirection iType) const
{
    for (const auto& Item : FItems)
        if (Item->aDirection() == iType)
            return true;
    return false;
}

bool TMethodDescriptor::hasInParamaters() const
{
    for (const auto& Item : FItems)
        if (Item->isInParameter())
            return true;
    return false;
}

int TMethodDescriptor::FindParamIndex(std::string_view iName) const
{
    for (int i = 0; i < Count(); ++i)
        if (SameText(FItems[static_cast<std::size_t>(i)]->pName(), iName))
            return i;
    return -1;
}

TMethodParam* TMethodDescriptor::FindParam(std::string_view iName) const
{
    int Index = FindParamIndex(iName);
    return Index < 0 ? nullptr : FItems[static_cast<std::size_t>(Index)].get();
}

void TMethodDescriptor::Clear()
{
    FmResult = nullptr;
    FItems.clear();
}

void TMethodDescriptor::Assign(const TMethodDescriptor* iParams)
{
    if (!iParams || iParams == this)
        return;
    FpCall = iParams->FpCall;
    FmType = iParams->FmType;
    FmName = iParams->FmName;
    FError = iParams->FError;
    FerrorMsg = iParams->FerrorMsg;
    Clear();
    for (const auto& Item : iParams->FItems) {
        auto Copy = std::make_unique<TMethodParam>();
        Copy->Assign(*Item);
        TMethodParam* Added = AddParam(std::move(Copy));
        if (Item.get() == iParams->FmResult)
            FmResult = Added;
    }
}

bool TMethodDescriptor::isJSON() const
{
    for (int i = 0; i < ParameterCount(); ++i)
        if (SameText(FItems[static_cast<std::size_t>(i)]->pClass(), "TJson"))
            return true;
    return false;
}

TObject* TMethodDescriptor::MethodQualifier() const
{
    if (FmType != mtFunc || !FmResult || !FmResult->isClass())
        return nullptr;
    Assert(MethodQualifierResolver != nullptr, "Method qualifier asked without a resolver");
    return MethodQualifierResolver(FmResult->pClass());
}

std::string TMethodDescriptor::SignatureToRTTI(std::string_view iSignature)
{
    return TMethodDescriptor(iSignature).RTTISignature();
}

bool TMethodDescriptor::isJSONSignature(std::string_view iSignature)
{
    return TMethodDescriptor(iSignature).isJSON();
}

void TMethodDescriptor::AffectValues(std::span<const Variant> values)
{
    for (std::size_t i = 0; i < FItems.size() && i < values.size(); ++i)
        FItems[i]->AffectValue(values[i]);
}

namespace {

bool ReturnsValue(TMethodParamCall Call)
{
    switch (Call) {
    case mpcVar:
    case mpcOut:
    case mpcResult:
    case mpcOut_:
    case mpchOut:
    case mpchOut_:
        return true;
    default:
        return false;
    }
}

} // namespace

void TMethodDescriptor::AssignReturnParams(std::span<Variant> values) const
{
    for (std::size_t i = 0; i < FItems.size() && i < values.size(); ++i)
        if (ReturnsValue(FItems[i]->pCall()))
            VarAssignRefCounted(values[i], FItems[i]->pValue);
}

void TMethodDescriptor::AssignReturnParams(std::span<Variant> values, Variant& result) const
{
    AssignReturnParams(values);
    for (std::size_t i = 0; i < FItems.size() && i < values.size(); ++i)
        if (SameText(FItems[i]->pName(), "RESULT"))
            VarAssignRefCounted(result, FItems[i]->pValue);
}

// ---------------------------------------------------------------- actions

void TMethodDescriptor::ActKeep(TscrLexAnalyser* Sender, std::int32_t Token, std::string_view value)
{
    Sender->Push(Sender, Token, value);
}

template <TMethodType K>
void TMethodDescriptor::ActKind(TscrLexAnalyser* Sender, std::int32_t, std::string_view)
{
    FmType = K;
    EmptyPile(Sender);
}

void TMethodDescriptor::ActClass(TscrLexAnalyser* Sender, std::int32_t, std::string_view)
{
    fisClassMethod = true;
    EmptyPile(Sender);
}

void TMethodDescriptor::ActName(TscrLexAnalyser* Sender, std::int32_t, std::string_view)
{
    FmName = PileEntry(Sender, 0);
    EmptyPile(Sender);
}

void TMethodDescriptor::ActQualify(TscrLexAnalyser* Sender, std::int32_t, std::string_view)
{
    FoName = FmName;
    FmName = PileEntry(Sender, 0);
    EmptyPile(Sender);
}

template <TMethodParamCall M>
void TMethodDescriptor::ActMode(TscrLexAnalyser*, std::int32_t, std::string_view)
{
    FpCall = M;
}

void TMethodDescriptor::ActArray(TscrLexAnalyser*, std::int32_t, std::string_view)
{
    fisArray = true;
}

void TMethodDescriptor::ActGroup(TscrLexAnalyser* Sender, std::int32_t, std::string_view)
{
    int n = PileCount(Sender);
    const std::string TypeName = PileEntry(Sender, n - 1);
    for (int i = 0; i < n - 1; ++i) {
        auto Param = std::make_unique<TMethodParam>();
        Param->SetisArray(fisArray);
        Param->SetpCall(FpCall);
        Param->SetpName(PileEntry(Sender, i));
        Param->SetpTypeName(TypeName);
        Param->SetpMimeFacet(fMimeFacet);
        Param->SetpPartFacet(fPartFacet);
        AddParam(std::move(Param));
    }
    EmptyPile(Sender);
    fisArray = false;
}

void TMethodDescriptor::ActFacetsAndGroup(TscrLexAnalyser* Sender, std::int32_t Token, std::string_view value)
{
    fMimeFacet.clear();
    fPartFacet.clear();
    const auto& Pile = Sender->Pile();
    int Brace = static_cast<int>(Pile.size()) - 1;
    while (Brace >= 0 && Pile[static_cast<std::size_t>(Brace)].Token != TSignatureGrammar::tkBraceOpen)
        --Brace;
    if (Brace >= 0) {
        std::string Facet;
        for (std::size_t i = static_cast<std::size_t>(Brace) + 1; i < Pile.size(); ++i)
            Facet += Pile[i].Text;
        Sender->Pop(static_cast<int>(Pile.size()) - Brace);
        std::size_t Colon = Facet.find(':');
        if (Colon != std::string::npos) {
            std::string_view FacetName = std::string_view(Facet).substr(0, Colon);
            if (FacetName == "Mime")
                fMimeFacet = Facet.substr(Colon + 1);
            else if (FacetName == "Part")
                fPartFacet = Facet.substr(Colon + 1);
        }
    }
    ActGroup(Sender, Token, value);
    fMimeFacet.clear();
    fPartFacet.clear();
}

void TMethodDescriptor::ActResult(TscrLexAnalyser* Sender, std::int32_t, std::string_view)
{
    auto Result = std::make_unique<TMethodParam>();
    Result->SetpCall(mpcResult);
    Result->SetpName("Result");
    Result->SetpTypeName(PileEntry(Sender, 0));
    FmResult = AddParam(std::move(Result));
    EmptyPile(Sender);
}

void TMethodDescriptor::ActIndex(TscrLexAnalyser* Sender, std::int32_t, std::string_view)
{
    int n = PileCount(Sender);
    auto Param = std::make_unique<TMethodParam>();
    Param->SetpCall(mpcStack);
    Param->SetisArray(fisArray);
    Param->SetpName(PileEntry(Sender, n - 2));
    Param->SetpTypeName(PileEntry(Sender, n - 1));
    AddParam(std::move(Param));
    EmptyPile(Sender);
    fisArray = false;
}

void TMethodDescriptor::ActPropertyResult(TscrLexAnalyser* Sender, std::int32_t, std::string_view)
{
    auto Param = std::make_unique<TMethodParam>();
    Param->SetpCall(mpcIndexed);
    Param->SetpName("Result");
    Param->SetpTypeName(PileEntry(Sender, PileCount(Sender) - 1));
    AddParam(std::move(Param));
    EmptyPile(Sender);
    fisArray = false;
}

// ---------------------------------------------------------------- BuildScriptSignature

std::string BuildScriptSignature(std::string_view Name, bool isFunction, std::span<const int> Codes, int High)
{
    int n = std::min({High + 1, 64, static_cast<int>(Codes.size())});
    std::string Text = isFunction ? "function " : "procedure ";
    Text += Name;
    if (n > 0) {
        Text += "(";
        for (int i = 0; i < n; ++i) {
            const char* Separator = i > 0 ? ";" : "";
            const std::string Param = std::to_string(i);
            switch (Codes[static_cast<std::size_t>(i)]) {
            case 0:
                Text += Separator + ("param" + Param + ":variant");
                break;
            case 1:
                Text += Separator + ("var param" + Param + ":variant");
                break;
            case 3:
                Text += Separator + ("param" + Param + ":Array of variant");
                break;
            case 4:
                Text += Separator + ("param" + Param + ":RWProperty");
                break;
            case 6:
                Text += Separator + ("param" + Param + ":ClassName");
                break;
            default:
                break;
            }
        }
        Text += ")";
    }
    Text += isFunction ? ":variant;" : ";";
    return Text;
}

// ---------------------------------------------------------------- unit

constinit const std::array<std::string_view, ssCount> SharedSignatureTexts = {
    "procedure;",
    "procedure(p1:variant);",
    "procedure(p1:variant; p2:variant);",
    "procedure(p1:variant; p2:Array of variant);",
    "procedure(const p1:string);",
    "procedure(p1:boolean);",
    "procedure(p1:TDatetime);",
    "procedure(const p1:string; p2:Integer);",
    "procedure(const p1:string; p2:TObject);",
    "procedure(const p1:string; const p2:Variant);",
    "procedure(const p1:string; p2:Integer; p3:TDatetime);",
    "procedure(const p1:string; const p2:string; p3:Integer; p4:TDatetime);",
    "procedure(const p1:string; const p2:string);",
    "procedure(p1:TObject);",
    "procedure(const p1:string; const p2:string; const p3:Integer);",
    "procedure(p1:TObject; p2:Integer);",
    "procedure(const p1:Integer);",
    "procedure(const p1:Integer; const p2:string);",
    "procedure(const p1:Integer; const p2:string; const p3:string);",
    "procedure(const p1:Integer; const p2:variant);",
    "procedure(const p1:string; const p2:variant; const p3:variant);",
    "procedure(const p1:string; const p2:variant; const p3:variant; p4:Array of variant);",
    "procedure(const p1:string; var p2:boolean; var p3:boolean; var p4:boolean);",
    "procedure(const p1:string; p2:Integer; p3:Integer);",
    "function(classid s:string):variant;",
    "function():variant;",
    "function():string;",
    "function():Integer;",
    "function():boolean;",
    "function():TObject;",
    "function(const p1:string):variant;",
    "function(const p1:string; const p2:string):string;",
    "function(const p1:string; const p2:string):variant;",
    "function(const p1:string; const p2:variant):variant;",
    "function(const p1:string; const p2:string; const p3:variant):variant;",
    "function(p1:TObject):boolean;",
    "function(p1:TObject; var p2:string):Boolean;",
    "function(p1:TObject; var p2:string):Integer;",
    "function(p1:TObject; const p2:string):boolean;",
    "function(p1:TObject; const p2:string; var p3:string):boolean;",
    "function(const p1:string):boolean;",
    "function(const p1:string):string;",
    "function(const p1:string; p2:Array of variant):variant;",
    "function(p1:Integer; const p2:string; p3:Array of variant):Integer;",
    "function(const p1:string; p2:string; p3:Array of variant):Integer;",
    "function(const p1:string; p2:string; p3:Array of variant):Boolean;",
    "function(const p1:string):Integer;",
    "function(const p1:string; p2:Integer; p3:Integer):Integer;",
    "function(p1:Array of string; p2:Array of Integer; p3:Array of Integer):Boolean;",
    "function(const p1:string; p2:string):Integer;",
    "function(const p1:string; p2:string; var p3:string):Integer;",
    "function(const p1:string; p2:string):Boolean;",
    "function(index:Integer):variant;",
    "function(const S1:string; var S2:string):boolean;",
    "property p1[p2:Integer]:string;",
    "property p1[p2:Integer]:variant;",
    "property p1[p2:variant]:variant;",
    "property p1[p2:string]:variant;",
    "property p1[p2:Array of variant]:variant;",
    "function(p1:Integer):Integer",
    "procedure(p1:Integer; p2:variant)",
};

TMethodDescriptor* SharedDescriptors[ssCount] = {};

namespace {

void SetParamTypes()
{
    const struct
    {
        TRuntimeType* Type;
        TMethodParamType ParamType;
    } Types[] = {
        {GlbStringType, mptString},         {GlbNormalizedStringType, mptString}, {GlbTokenStringType, mptString},
        {GlbDurationType, mptString},       {GlbBase64BinaryType, mptString},     {GlbHexBinaryType, mptString},
        {GlbOIDType, mptOID},               {GlbByteType, mptInteger},            {GlbIntegerType, mptInteger},
        {GlbLongIntType, mptLongInt},       {GlbBooleanType, mptBoolean},         {GlbDateTimeType, mptDateTime},
        {GlbDateType, mptDateTime},         {GlbTimeType, mptDateTime},           {GlbCurrencyType, mptCurrency},
        {GlbDoubleType, mptDouble},         {GlbVariantType, mptVariant},         {GlbObjectType, mptClass},
        {GlbPersistentType, mptClass},
    };
    for (const auto& T : Types)
        T.Type->SetAsParamType(T.ParamType);
}

void FreeSharedDescriptors()
{
    for (TMethodDescriptor*& Descriptor : SharedDescriptors)
        delete std::exchange(Descriptor, nullptr);
}

void InitializeUMethods()
{
    ClassParamCheck = &DefaultClassParamCheck;
    SetParamTypes();
    try {
        for (std::size_t i = 0; i < std::size(SharedDescriptors); ++i)
            SharedDescriptors[i] = new TMethodDescriptor(SharedSignatureTexts[i]);
    }
    catch (...) {
        FreeSharedDescriptors();
        throw;
    }
}

void FinalizeUMethods()
{
    FreeSharedDescriptors();
    ClassParamCheck = &DefaultClassParamCheck;
}

} // namespace

constinit const TUnit UnitUMethods = {"umethods", &InitializeUMethods, &FinalizeUMethods, {&UnitVRuntype}};

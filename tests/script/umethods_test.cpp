/*
 * Exercises the parser that turns the text of a method declaration into a TMethodDescriptor, and
 * the ways the descriptor is written back: readable signature, RTTI text and script parameter
 * codes. Syntax errors are reported through Error and ErrorMsg on a descriptor that still holds
 * what was read so far, while a type that cannot be a parameter raises an exception. Type names
 * are resolved through the runtime type list and the ClassParamCheck hook. That hook,
 * MethodQualifierResolver and the registered type resolvers are global, so a test that changes one
 * puts it back before it ends.
 */
#include "umethods.h"

#include "scripttest.h"

#include "uq7tools.h"

#include "datetime.h"
#include "interfaces.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Lists the item names in stored order. Count includes the result of a function, so "Result"
// appears as the last name although ParameterCount leaves it out.
std::vector<std::string> Names(const TMethodDescriptor& D)
{
    std::vector<std::string> Result;
    for (int i = 0; i < D.Count(); ++i)
        Result.push_back(D.getItem(i)->pName());
    return Result;
}

using TNames = std::vector<std::string>;

TEST(MethodSignatures, SharedDescriptorsParse)
{
    for (int i = 0; i < ssCount; ++i) {
        SCOPED_TRACE(SharedSignatureTexts[static_cast<std::size_t>(i)]);
        // The fatal assertion stops the test before the next line dereferences a null entry.
        ASSERT_NE(SharedDescriptors[i], nullptr);
        EXPECT_FALSE(SharedDescriptors[i]->Error()) << SharedDescriptors[i]->ErrorMsg();
    }
    EXPECT_EQ(SharedDescriptors[ssFuncCSvS_B]->Signature(), "Function (const S1:string; var S2:string):boolean;");
    EXPECT_EQ(SharedDescriptors[ssProcIV]->ScriptParams(), "00");
    EXPECT_EQ(SharedDescriptors[ssFuncClassIdS_V]->ScriptParams(), "6");
}

TEST(MethodSignatures, TextForms)
{
    // RTTI text reads as a kind letter, the item count including a result, then a two-digit prefix
    // and upper-case type per parameter. For "function(const p1:string):variant" that gives F, 2,
    // 02STRING, then :VARIANT. Properties append the value type without a colon, and classid
    // parameters carry no prefix. Params holds one digit per parameter: 0 for const or by value, 1
    // for var or out, 3 for an array, 7 for a var array, 6 for classid, 4 for a property's value,
    // and a lone 2 when there are no parameters.
    const struct { const char* Text; const char* Signature; const char* RTTI; const char* Params; } Cases[] = {
        {"function(const p1:string):variant;", "Function (const p1:string):variant;", "F202STRING:VARIANT", "0"},
        {"property p1[p2:Integer]:string;", "Property p1[p2:Integer]:string;", "?200INTEGERSTRING", "04"},
        {"procedure;", "Procedure ;", "P0", "2"},
        {"function():variant;", "Function ():variant;", "F1:VARIANT", "2"},
        {"procedure(const p1:string; var p2:boolean);", "Procedure (const p1:string; var p2:boolean);",
         "P202STRING01BOOLEAN", "01"},
        {"procedure(var a:Array of integer)", "Procedure (var a:Array of integer);", "P101INTEGER", "7"},
        {"procedure(o:TObject; out p:TPersistent)", "Procedure (o:TObject; out p:TPersistent);",
         "P208TOBJECT08TPERSISTENT", "01"},
        {"function(classid s:string):variant;", "Function (classid s:string):variant;", "F2STRING:VARIANT", "6"},
        {"property p1[p2:Array of variant]:variant;", "Property p1[p2:Array of variant]:variant;",
         "?200VARIANTVARIANT", "34"},
        {"procedure(a: string {Mime:text/xml})", "Procedure (a:string{Mime:text/xml});", "P100STRING", "0"},
        {"procedure(a,b:string{Part:body}; c:token)", "Procedure (a:string{Part:body}; b:string{Part:body}; c:token);",
         "P300STRING00STRING00STRING", "000"},
        {"procedure(hconst_ a:integer; hout b:TOID)", "Procedure (hconst_ a:integer; hout b:TOID);",
         "P202INTEGER01STRING", "01"},
        {"function A.B(x:integer):boolean", "Function A.B(x:integer):boolean;", "F200INTEGER:BOOLEAN", "0"},
        {"class function f:integer", "Class Function f():integer;", "F1:INTEGER", "2"},
        {"constructor Create(AOwner:TObject)", "Constructor Create(AOwner:TObject);", "C108TOBJECT", "0"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        TMethodDescriptor D(C.Text);
        EXPECT_FALSE(D.Error()) << D.ErrorMsg();
        EXPECT_EQ(D.Signature(), C.Signature);
        EXPECT_EQ(D.RTTISignature(), C.RTTI);
        // The static shortcut has to give the same text as a parsed descriptor, so a change to one
        // path must be made to the other.
        EXPECT_EQ(TMethodDescriptor::SignatureToRTTI(C.Text), C.RTTI);
        EXPECT_EQ(D.ScriptParams(), C.Params);
    }
}

TEST(MethodSignatures, EdgeCases)
{
    // A missing result type is an error but is also repaired: the descriptor gets a variant
    // Result, so callers that ignore Error still find a usable function.
    TMethodDescriptor F("function f");
    EXPECT_EQ(F.MethodType(), mtFunc);
    EXPECT_TRUE(F.Error());
    EXPECT_EQ(F.ErrorMsg(), "La déclaration Function  requiert un type résultat, corrigé en type variant");
    ASSERT_NE(F.MethodResult(), nullptr);
    EXPECT_EQ(F.MethodResult()->pName(), "Result");
    EXPECT_EQ(F.MethodResult()->pType(), mptVariant);
    EXPECT_EQ(F.MethodResult()->pCall(), mpcResult);

    // The repair also works the other way: a result type after "procedure" turns the method into a
    // function and records the error.
    TMethodDescriptor P("procedure p:integer");
    EXPECT_EQ(P.MethodType(), mtFunc);
    EXPECT_TRUE(P.Error());
    EXPECT_EQ(P.ErrorMsg(), "La déclaration Procedure  dévrait être une fonction, corrigé en type fonction");

    // Names are compared without regard to case, so "a" and "A" collide. Lookup by either spelling
    // gives the first one, index 0, and the result can be found by name like a parameter.
    TMethodDescriptor Dup("function(a:integer; A:string):integer");
    EXPECT_EQ(Dup.ErrorMsg(), "le paramètre a est dupliqué");
    EXPECT_EQ(Dup.FindParamIndex("A"), 0);
    EXPECT_EQ(Dup.FindParam("RESULT"), Dup.MethodResult());
    EXPECT_EQ(Dup.FindParam("z"), nullptr);

    TMethodDescriptor Q("function A.B(x:integer):boolean");
    EXPECT_EQ(Q.ObjectName(), "A");
    EXPECT_EQ(Q.MethodName(), "B");
    EXPECT_EQ(Q.QualifiedName(), "A.B");

    // An unknown type does not drop the parameter. It is kept as a class parameter whose runtime
    // type is GlbUnknownType.
    TMethodDescriptor Unknown("procedure(a:TNoSuchType; b:integer)");
    EXPECT_EQ(Unknown.ErrorMsg(), "le type du paramètre a est inconnu TNoSuchType");
    EXPECT_EQ(Unknown.getItem(0)->pType(), mptClass);
    EXPECT_EQ(Unknown.getItem(0)->pRuntimeType().aType, GlbUnknownType);

    TMethodDescriptor Two("procedure x; y(a:integer)");
    EXPECT_TRUE(Two.Error());
}

TEST(MethodSignatures, CountsAndFlags)
{
    // The function stores three items but ParameterCount is 2, because the result is not counted.
    // The var parameter matches the mpdOut filter, and nothing here matches mpdhIn, which needs a
    // hidden input such as hconst.
    TMethodDescriptor F("function(a:integer; var b:string):boolean");
    EXPECT_EQ(F.ParameterCount(), 2);
    EXPECT_TRUE(F.hasParameters());
    EXPECT_TRUE(F.hasParameters(mpdOut));
    EXPECT_FALSE(F.hasParameters(mpdhIn));
    EXPECT_TRUE(F.hasInParamaters());
    // A property's value type counts as a parameter, giving 2 for one index plus the value, and
    // MethodResult stays null.
    TMethodDescriptor Prop("property p1[p2:Integer]:string;");
    EXPECT_EQ(Prop.ParameterCount(), 2);
    EXPECT_EQ(Prop.MethodResult(), nullptr);
    TMethodDescriptor OnlyResult("function():variant;");
    EXPECT_FALSE(OnlyResult.hasParameters());
    EXPECT_EQ(OnlyResult.ParameterCount(), 0);
    TMethodDescriptor Hidden("procedure(hconst a:integer)");
    EXPECT_TRUE(Hidden.hasParameters(mpdhIn));
    EXPECT_TRUE(Hidden.hasInParamaters());
    TMethodDescriptor None("procedure;");
    EXPECT_FALSE(None.hasParameters());
    EXPECT_FALSE(None.hasInParamaters());

    EXPECT_FALSE(TMethodDescriptor::isJSONSignature("function(a:string):TJson"));
    // Only parameters decide whether a signature is JSON: with the hook accepting both spellings,
    // the procedure taking TJSON qualifies, while the function that merely returns TJson still
    // does not.
    ClassParamCheck = [](std::string_view Name) { return Name == "TJson" || Name == "TJSON"; };
    EXPECT_TRUE(TMethodDescriptor::isJSONSignature("procedure(a:integer; j:TJSON)"));
    EXPECT_FALSE(TMethodDescriptor::isJSONSignature("function(a:string):TJson"));
    ClassParamCheck = &DefaultClassParamCheck;
}

TEST(MethodSignatures, AssignCopiesTheParameters)
{
    // The two descriptors differ in object name, class flag and tag, so the checks below can tell
    // what Assign takes from the source (kind, method name, parameters with their values) from
    // what the target keeps as its own.
    TMethodDescriptor Source("class function A.B(x:integer; var y:string):boolean");
    Source.SetTag(7);
    Source.getItem(0)->setValue(0, Variant(5));
    TMethodDescriptor Target("procedure Old.Name(z:string)");
    Target.SetTag(3);
    Target.Assign(&Source);
    EXPECT_EQ(Target.MethodType(), mtFunc);
    EXPECT_EQ(Target.MethodName(), "B");
    EXPECT_EQ(Target.ObjectName(), "Old");
    EXPECT_FALSE(Target.isClassMethod());
    EXPECT_EQ(Target.Tag(), 3);
    EXPECT_EQ(Names(Target), (TNames{"x", "y", "Result"}));
    ASSERT_NE(Target.MethodResult(), nullptr);
    // The result must be the target's own copy; sharing the pointer would tie it to the lifetime
    // of Source.
    EXPECT_NE(Target.MethodResult(), Source.MethodResult());
    EXPECT_EQ(Target.MethodResult()->pName(), "Result");
    EXPECT_EQ(Target.getItem(0)->pValue.AsInteger(), 5);
    EXPECT_EQ(Target.getItem(1)->pCall(), mpcVar);
    EXPECT_EQ(Target.getItem(0)->pRuntimeType().aType, GlbIntegerType);
    // Assigning null is a no-op: the three items copied before are still there.
    Target.Assign(nullptr);
    EXPECT_EQ(Target.Count(), 3);
}

TEST(MethodSignatures, MalformedTextsSetTheError)
{
    const std::string State10 =
        "Identifier or ) or var or const or . or const_ or hconst or hconst_ or hout or hout_ or out_ or classid";
    const std::string Start = "procedure or function or constructor or destructor or property or class";
    const std::string LongName(5000, 'a');
    // Kept lists the items left after the failure. In a procedure, a parameter is stored once its
    // closing ; or ) is read, so "a:integer; b:string" cut at the end keeps only a, whereas a
    // property index is kept even without its bracket. Text that fails before a method keyword is
    // accepted still leaves a Result item. Bytes outside ASCII become an unknown token and end the
    // identifier before them.
    const struct { std::string Text; std::string Message; TNames Kept; } Cases[] = {
        {"", "Token:Eof attendu:" + Start, {"Result"}},
        {" \t ", "Token:Eof attendu:" + Start, {"Result"}},
        {"procedure(", "Token:Eof attendu:" + State10, {}},
        {"procedure(a", "Token:Eof attendu:, or :", {}},
        {"procedure(a:", "Token:Eof attendu:Identifier or array", {}},
        {"procedure(a:array", "Token:Eof attendu:of", {}},
        {"procedure(a:array of", "Token:Eof attendu:Identifier", {}},
        {"procedure(a:string{", "Token:Eof attendu:Identifier", {}},
        {"procedure(a:string{Mime", "Token:Eof attendu:: or } or /", {}},
        {"procedure(a:string{Mime:text/xml", "Token:Eof attendu:: or } or /", {}},
        {"procedure(a:string{Mime:text/xml)", "Token:) attendu:: or } or /", {}},
        {"procedure(a:integer; b:string", "Token:Eof attendu:) or ; or {", {"a"}},
        {"procedure(a, ,b:string)", "Token:, attendu:Identifier", {}},
        {"procedure(a:string; ;b:string)", "Token:; attendu:" + State10, {"a"}},
        {"procedure(var)", "Token:) attendu:Identifier", {}},
        {"procedure(var :integer)", "Token:: attendu:Identifier", {}},
        {"property", "Token:Eof attendu:Identifier or (", {}},
        {"property p", "Token:Eof attendu:(", {}},
        {"property p[]:string", "Token:] attendu:Identifier", {}},
        {"property p[i:integer", "Token:Eof attendu:)", {"i"}},
        {"property p[i:integer]", "Token:Eof attendu::", {"i"}},
        {"property p[i:integer]:", "Token:Eof attendu:Identifier", {"i"}},
        {"property p[i:integer]:string x", "Token:Identifier attendu:Token #-1 or ;", {"i", "Result"}},
        {"class class function f:integer", "Token:class attendu:Identifier or procedure or function", {"Result"}},
        {"procedure(a:integer) x", "Token:Identifier attendu:Token #-1 or : or ;", {"a"}},
        {"procedure(a:integer);;x", "Token:Identifier attendu:Token #-1 or : or ;", {"a"}},
        {"procedure(\xC3\xA9:integer)", "Token:Unknow attendu:" + State10, {}},
        {"procedure(a\xE2\x82\xAC:integer)", "Token:Unknow attendu:, or :", {}},
        {"procedure(a:integer)\xF0\x9F\x98\x80", "Token:Unknow attendu:Token #-1 or : or ;", {"a"}},
        {"procedure(" + LongName, "Token:Eof attendu:, or :", {}},
        {"function f(a:integer) = 3", "Token:= attendu:Token #-1 or : or ;", {"a", "Result"}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text.substr(0, 60));
        TMethodDescriptor D(C.Text);
        EXPECT_TRUE(D.Error());
        // Only the start of the message is compared, so anything ErrorMsg adds after the expected
        // tokens is ignored; a message that is too short still fails.
        EXPECT_EQ(D.ErrorMsg().substr(0, std::min(D.ErrorMsg().size(), ("Erreur de syntaxe " + C.Message).size())),
                  "Erreur de syntaxe " + C.Message);
        EXPECT_EQ(Names(D), C.Kept);
    }
}

TEST(MethodSignatures, QuirksThatParse)
{
    const std::string LongName(5000, 'b');
    // These odd forms are accepted and normalised, and callers may rely on it: a dot before a name
    // acts as out, out between names acts as a dot, X.Y.Z keeps the last two parts, and an
    // unrecognised brace annotation is dropped. The row with an embedded NUL passes its length,
    // 30, because the constructor taking only a C string would stop at the NUL.
    const struct { std::string Text; std::string Signature; } Cases[] = {
        {"procedure((a:integer))", "Procedure (a:integer);"},
        {"procedure[a:integer)", "Procedure (a:integer);"},
        {"procedure(. a:integer)", "Procedure (out a:integer);"},
        {"function A out B:integer", "Function A.B():integer;"},
        {"function X.Y.Z:integer", "Function Y.Z():integer;"},
        {"procedure(a,,b:string)", "Procedure (a:string; b:string);"},
        {"procedure(a:string;;b:string)", "Procedure (a:string; b:string);"},
        {std::string("procedure(a:integer;\0b:string)", 30), "Procedure (a:integer; b:string);"},
        {"property [i:integer]:string", "Property [[i:integer]:string;"},
        {"procedure(" + LongName + ":integer)", "Procedure (" + LongName + ":integer);"},
        {"PROCEDURE P(VAR A:INTEGER)", "Procedure P(var A:INTEGER);"},
        {"procedure(a:string {Unknown:x})", "Procedure (a:string);"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text.substr(0, 60));
        TMethodDescriptor D(C.Text);
        EXPECT_FALSE(D.Error()) << D.ErrorMsg();
        EXPECT_EQ(D.Signature(), C.Signature);
    }
    TMethodDescriptor Bracket("property [i:integer]:string");
    EXPECT_EQ(Bracket.MethodName(), "[");
}

// Cuts each shared text at each length from 0 to its full size. The view ends in the middle of the
// text, so the parser has to honour its length rather than look for a terminator. Either outcome
// is accepted, as long as nothing is thrown and a parse without error yields a signature.
TEST(MethodSignatures, EveryPrefixParsesOrSetsTheError)
{
    for (std::string_view Text : SharedSignatureTexts)
        for (std::size_t Length = 0; Length <= Text.size(); ++Length) {
            SCOPED_TRACE(std::string(Text.substr(0, Length)));
            EXPECT_NO_THROW({
                TMethodDescriptor D(Text.substr(0, Length));
                if (!D.Error()) {
                    EXPECT_FALSE(D.Signature().empty());
                }
            });
        }
}

// An unsupported type raises instead of setting Error. SetSignature does not roll back: after the
// exception the old x is gone and a, read before the bad type, remains.
TEST(MethodSignatures, TypeThatCannotBeAParameterRaises)
{
    ExpectRaises<Exception>([] { TMethodDescriptor D("procedure(a:wideString)"); },
                            "Le type wideString ne peut pas être utilisé comme paramètre");
    TMethodDescriptor D("procedure(x:integer)");
    ExpectRaises<Exception>([&D] { D.SetSignature("function(a:string; b:wideString):integer"); },
                            "Le type wideString ne peut pas être utilisé comme paramètre");
    EXPECT_EQ(Names(D), TNames{"a"});
}

// Answers the class type for one name.
class TClassResolver : public TdummyInterfacedObject, public virtual IRunTypeResolver
{
public:
    bool ResolveType(std::string_view iText, TRuntimeTypeInfo& aResult) override
    {
        // The three names probe the "List" suffix rule: TFooList becomes a list of TFoo, List has
        // nothing before the suffix and stays a plain class, and TListing does not end with it.
        if (iText != "TFooList" && iText != "List" && iText != "TListing")
            return false;
        aResult.SetSimpleType(GlbClassType);
        return true;
    }
};

TEST(MethodSignatures, TypeResolution)
{
    TClassResolver Resolver;
    GlbRuntimeTypeList->RegisterTypeResolver(&Resolver);
    // Several runtime types share one parameter type, so both are checked: byte gives mptInteger
    // but keeps GlbByteType. Class is empty for simple types, and pTypeName returns the name as it
    // was written, even for aliases such as INT.
    const struct { const char* Type; TMethodParamType ParamType; const char* Class; TRuntimeType* Runtime; } Cases[] = {
        {"integer", mptInteger, "", GlbIntegerType},
        {"INT", mptInteger, "", GlbIntegerType},
        {"byte", mptInteger, "", GlbByteType},
        {"int64", mptLongInt, "", GlbLongIntType},
        {"TOID", mptOID, "", GlbOIDType},
        {"Date", mptDateTime, "", GlbDateType},
        {"time", mptDateTime, "", GlbTimeType},
        {"dateTime", mptDateTime, "", GlbDateTimeType},
        {"decimal", mptCurrency, "", GlbCurrencyType},
        {"float", mptDouble, "", GlbDoubleType},
        {"token", mptString, "", GlbTokenStringType},
        {"hexBinary", mptString, "", GlbHexBinaryType},
        {"boolean", mptBoolean, "", GlbBooleanType},
        {"variant", mptVariant, "", GlbVariantType},
        {"TObject", mptClass, "TObject", GlbObjectType},
        {"TPersistent", mptClass, "TPersistent", GlbPersistentType},
        {"Exception", mptClass, "Exception", GlbExceptionType},
        {"ERule", mptClass, "ERule", GlbERuleType},
        {"enum", mptEnum, "enum", GlbEnumType},
        {"TFooList", mptClassList, "TFoo", GlbClassType},
        {"List", mptClass, "List", GlbClassType},
        {"TListing", mptClass, "TListing", GlbClassType},
        {"TUnknownThing", mptClass, "TUnknownThing", GlbUnknownType},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Type);
        TMethodParam P;
        P.SetpTypeName(C.Type);
        EXPECT_EQ(P.pType(), C.ParamType);
        EXPECT_EQ(P.pClass(), C.Class);
        EXPECT_EQ(P.pRuntimeType().aType, C.Runtime);
        EXPECT_EQ(P.pTypeName(), C.Type);
    }
    // The descriptor writes the declared name TFooList, not the element class TFoo.
    TMethodDescriptor ListParam("procedure(l:TFooList)");
    EXPECT_EQ(ListParam.Signature(), "Procedure (l:TFooList);");
    EXPECT_EQ(ListParam.RTTISignature(), "P108TFOOLIST");
    // The resolver is a local object, so it has to leave the global list before the test returns,
    // or the list would hold a dangling pointer.
    GlbRuntimeTypeList->UnregisterTypeResolver(&Resolver);

    // A class name accepted only by the hook resolves to GlbPersistentType. Once the default check
    // is back, the same declaration sets the error.
    ClassParamCheck = [](std::string_view Name) { return Name == "TForm"; };
    TMethodParam Accepted;
    Accepted.SetpTypeName("TForm");
    EXPECT_EQ(Accepted.pRuntimeType().aType, GlbPersistentType);
    EXPECT_EQ(Accepted.pType(), mptClass);
    TMethodDescriptor WithForm("procedure(f:TForm)");
    EXPECT_FALSE(WithForm.Error());
    ClassParamCheck = &DefaultClassParamCheck;
    TMethodDescriptor WithoutForm("procedure(f:TForm)");
    EXPECT_TRUE(WithoutForm.Error());

    EXPECT_EQ(GlbDateType->AsParamType(), mptDateTime);
    EXPECT_EQ(GlbTimeType->AsParamType(), mptDateTime);
    // -1 means no matching parameter type. For enum this holds only for the runtime type itself,
    // since the name "enum" above still resolves to mptEnum.
    EXPECT_EQ(GlbWideStringType->AsParamType(), -1);
    EXPECT_EQ(GlbEnumType->AsParamType(), -1);
}

TEST(MethodSignatures, BuildScriptSignature)
{
    std::vector<int> Many(70, 0);
    // High is the index of the last code to use, and names come from the position in the list.
    // Code 2 writes no parameter but its separator remains, giving "(;param1:variant)", whereas 5
    // and 7 are skipped with their separator, so {0, 7, 5, 0} yields param0 and param3. High -1
    // omits the parentheses, and a High past the end of the list is cut to the codes present.
    const struct { const char* Name; bool Function; std::vector<int> Codes; int High; std::string Text; } Cases[] = {
        {"Create", true, {2}, 0, "function Create():variant;"},
        {"F", true, {0, 1, 3, 4, 6}, 4,
         "function F(param0:variant;var param1:variant;param2:Array of variant;param3:RWProperty;param4:ClassName)"
         ":variant;"},
        {"P", false, {2, 0}, 1, "procedure P(;param1:variant);"},
        {"P", false, {0, 7, 5, 0}, 3, "procedure P(param0:variant;param3:variant);"},
        {"F", true, {}, -1, "function F:variant;"},
        {"F", true, {0}, 5, "function F(param0:variant):variant;"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        EXPECT_EQ(BuildScriptSignature(C.Name, C.Function, C.Codes, C.High), C.Text);
    }
    // Output stops after 64 parameters: with 70 codes, param63 is directly followed by the closing
    // parenthesis.
    std::string Cut = BuildScriptSignature("M", false, Many, 69);
    EXPECT_NE(Cut.find(";param63:variant)"), std::string::npos);
    EXPECT_EQ(Cut.find("param64"), std::string::npos);
    // The generated text has to be readable by the parser itself, including the var and array
    // forms.
    EXPECT_FALSE(TMethodDescriptor(BuildScriptSignature("F", true, std::vector<int>{0, 1, 3}, 2)).Error());
}

TEST(MethodSignatures, MethodQualifier)
{
    // A result that is not a class gives null without consulting the resolver, which is still
    // unset here. A class result does need it and raises an assertion failure without one.
    TMethodDescriptor Plain("function():integer");
    EXPECT_EQ(Plain.MethodQualifier(), nullptr);
    TMethodDescriptor ClassResult("function():TObject");
    ExpectRaises<EAssertionFailed>([&] { (void)ClassResult.MethodQualifier(); },
                                   "Method qualifier asked without a resolver");
    // Static storage lets the lambda use the object without capturing it.
    static TObject Qualifier;
    MethodQualifierResolver = [](std::string_view Name) -> TObject* { return Name == "TObject" ? &Qualifier : nullptr; };
    EXPECT_EQ(ClassResult.MethodQualifier(), &Qualifier);
    // The qualifier comes from the result type alone, so a TObject parameter on a procedure gives
    // null even with the resolver set.
    TMethodDescriptor Proc("procedure(a:TObject)");
    EXPECT_EQ(Proc.MethodQualifier(), nullptr);
    MethodQualifierResolver = nullptr;
}

} // namespace

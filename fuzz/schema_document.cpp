// A schema document as the schema tools load it: the model is built, then
// walked as the model builder walks it, dumped as text, and a sample
// instance is generated from each global element. References to other
// documents are refused by the resolve hook, so an input reaches no file
// and no network.

#include "fuzzutil.h"

#include "xmlschemas.h"

#include "xmldocmapper.h"
#include "xmldocstore.h"

#include "fmtsettings.h"
#include "variants.h"

namespace {

struct TRefuseReferences
{
    TxmlDocument* Resolve(TComponent*, TClass, std::string_view) { throw Exception("no references while fuzzing"); }
};

class TFuzzWalk : public ISchemaBuildModel
{
public:
    int _AddRef() override { return 1; }
    int _Release() override { return 1; }
    void AddMessage(std::string_view) override {}
    bool AcceptType(TXMLTypeDef*) override { return true; }
    void DeclareRestriction(TXMLTypeDef*) override {}
    void DeclareExtension(TXMLTypeDef*) override {}
    void DeclareComplexType(TXMLTypeDef*) override {}
    void DeclareElement(TXMLTypeDef*, TXMLElementDef*) override {}
    void DeclareAttribute(TXMLTypeDef*, TXMLAttributeDef*) override {}
    void DeclareGlobalElement(TXMLElementDef*) override {}
    void Reserved() override {}
    bool AcceptNameSpace(std::string_view) override { return true; }
    void BeginSchema(TXMLSchemaDef*) override {}
    void EndSchema(TXMLSchemaDef*) override {}
};

// Every optional part, two of each repeated one, the types' own samples,
// a few levels deep: deep enough to reach every kind of content, shallow
// and small enough that a recursive or wide schema takes milliseconds
// instead of the generator's whole step budget.
class TFuzzGenerate : public ISchemaGenerate
{
public:
    static constexpr int MaxDepth = 4;
    static constexpr int MaxDescents = 1000;

    int _AddRef() override { return 1; }
    int _Release() override { return 1; }
    void AddMessage(std::string_view) override {}
    int GetOptions() override { return 2; }
    void Reserved() override {}
    void GetValue(std::string_view, TXMLTypeDef* TypeDef, int, std::string& Value) override
    {
        if (TypeDef)
            Value = TypeDef->GetSampleValue(this);
    }
    void ChooseType(TXMLSchemaItem*, TXMLTypeDef*, int, TXMLTypeDef*&) override {}
    int GetOccurrenceCount(std::string_view) override { return 2; }
    void BeginRepeatedElement(TXMLSchemaItem*, TXMLSchemaItem*, TxmlItem*, int, bool& Descend) override
    {
        Begin(Descend);
    }
    void BeginElement(TXMLSchemaItem*, TXMLSchemaItem*, TxmlItem*, bool& Descend) override { Begin(Descend); }
    // The generator ends every element it began.
    void EndElement() override { --FDepth; }

private:
    void Begin(bool& Descend)
    {
        ++FDepth;
        Descend = FDepth <= MaxDepth && FDescents < MaxDescents;
        if (Descend)
            ++FDescents;
    }

    int FDepth = 0;
    int FDescents = 0;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzStartUnits({&UnitSysUtils, &UnitVariants, &UnitXmlDocMapper, &UnitXmlSchemas});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    TxmlPtr<TxmlSchemaDocument> Schema(new TxmlSchemaDocument(nullptr));
    TRefuseReferences Refuse;
    Schema->OnResolveReference = TResolveReferenceFct(&Refuse, &TRefuseReferences::Resolve);
    bool Loaded = false;
    FuzzRun([&] {
        LoadfromString(*Schema, FuzzText(Data, Size));
        Loaded = true;
    });
    if (!Loaded)
        return 0;
    FuzzRun([&] {
        TFuzzWalk Walk;
        Schema->BuildModel(&Walk);
    });
    FuzzRun([&] {
        TIStrings Lines;
        Schema->ToStrings(Lines);
    });
    for (int S = 0; S < Schema->SchemaCount(); ++S) {
        TXMLSchemaDef* Def = Schema->getSchemaDef(S);
        for (int E = 0; E < Def->ElementCount(); ++E) {
            FuzzRun([&] {
                TxmlPtr<TxmlDocument> Instance(new TxmlDocument(nullptr));
                TFuzzGenerate Ctx;
                Def->Generate(Def->getElement(E), Instance.get(), &Ctx);
            });
        }
    }
    return 0;
}

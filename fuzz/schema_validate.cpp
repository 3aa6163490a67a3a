// A schema document and an instance, split at the first NUL byte: the
// schema is loaded into the model, its types list their elements and
// attributes, and the instance is validated with a context that always
// descends. References to other documents are refused by the resolve hook,
// so an input reaches no file and no network.

#include "fuzzutil.h"

#include "xmlschemas.h"

#include "xmldocmapper.h"
#include "xmldocstore.h"

#include "variants.h"

namespace {

struct TRefuseReferences
{
    TxmlDocument* Resolve(TComponent*, TClass, std::string_view) { throw Exception("no references while fuzzing"); }
};

class TFuzzContext : public ISchemaValidate
{
public:
    int _AddRef() override { return 1; }
    int _Release() override { return 1; }
    void AddMessage(std::string_view) override {}
    void ValidateValue(std::string_view, TXMLTypeDef*, TxmlItem*, int, std::string_view) override {}
    void EnterElement(std::string_view, TXMLTypeDef*, TxmlItem*, bool& Descend) override { Descend = true; }
    void LeaveElement() override {}
};

void WalkTypes(TXMLSchemaDef* Schema)
{
    for (int I = 0; I < Schema->ComplexTypeDefCount(); ++I) {
        TxmlElementDefList Elements;
        Schema->getComplexTypeDef(I)->GetElementList(Elements);
        TxmlAttributeDefList Attributes;
        Schema->getComplexTypeDef(I)->GetAttributeList(Attributes);
    }
    for (int I = 0; I < Schema->ElementCount(); ++I)
        Schema->getElement(I)->DataType();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzStartUnits({&UnitSysUtils, &UnitVariants, &UnitXmlDocMapper, &UnitXmlSchemas});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    const std::string_view Input = FuzzText(Data, Size);
    const std::size_t Split = Input.find('\0');
    const std::string_view SchemaText = Input.substr(0, Split);
    const std::string_view InstanceText = Split == std::string_view::npos ? std::string_view("<r/>")
                                                                           : Input.substr(Split + 1);
    TxmlPtr<TxmlSchemaDocument> Schema(new TxmlSchemaDocument(nullptr));
    TRefuseReferences Refuse;
    Schema->OnResolveReference = TResolveReferenceFct(&Refuse, &TRefuseReferences::Resolve);
    bool Loaded = false;
    FuzzRun([&] {
        LoadfromString(*Schema, SchemaText);
        Loaded = true;
    });
    if (!Loaded)
        return 0;
    FuzzRun([&] {
        for (int I = 0; I < Schema->SchemaCount(); ++I)
            WalkTypes(Schema->getSchemaDef(I));
    });
    TxmlPtr<TxmlDocument> Instance(new TxmlDocument(nullptr));
    FuzzRun([&] {
        LoadfromString(*Instance, InstanceText);
        if (TxmlItem* Root = Instance->DocumentElement()) {
            TFuzzContext Ctx;
            Schema->Validate(Root, &Ctx);
        }
    });
    return 0;
}

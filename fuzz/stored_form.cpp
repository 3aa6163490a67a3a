// The stored-form reader in its three notations: text (converted to the
// binary notation and back), binary (to text, and read into a component) and
// resource (the 16-bit resource header, then the binary notation). Each tree
// is read twice: by the reader of the program's forms, which stops at the
// first error, and by one that goes on after every error, as the forgiving
// reader does; TFuzzNode frees its child components as menu items do.

#include "fuzzutil.h"

#include "classes.h"
#include "fmtsettings.h"
#include "storedforms.h"
#include "streams.h"
#include "typinfo.h"
#include "variants.h"

#include <memory>
#include <vector>

namespace {

// Owned by the root, freed by its parent node with it.
class TFuzzNode : public TComponent
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    using TComponent::TComponent;
    ~TFuzzNode() override
    {
        while (!FChildren.empty())
            delete FChildren.back();
        if (FParent)
            std::erase(FParent->FChildren, this);
    }

    int Value() const { return FValue; }
    void SetValue(int V) { FValue = V; }

    bool HasParent() const override { return true; }
    TComponent* GetParentComponent() const override { return FParent; }
    void SetParentComponent(TComponent* Value) override
    {
        if (auto* P = dynamic_cast<TFuzzNode*>(Value)) {
            FParent = P;
            P->FChildren.push_back(this);
        }
    }

private:
    TFuzzNode* FParent = nullptr;
    std::vector<TFuzzNode*> FChildren;
    int FValue = 0;
};

constexpr TPropInfo FuzzNodeProps[] = {
    Property<&TFuzzNode::Value, &TFuzzNode::SetValue>("Value", TypeInfoInteger),
};
constinit const TClassInfo TFuzzNode::ClassInfo =
    MakeClassInfo<TFuzzNode>("TFuzzNode", &TComponent::ClassInfo, FuzzNodeProps);

class TGoingOnReader : public TReader
{
public:
    using TReader::TReader;
    bool Error(const std::string&) override { return true; }
};

void ReadInto(std::string_view Binary, bool Resource)
{
    FuzzRun([&] {
        TMemoryStream Stream;
        FuzzFill(Stream, Binary);
        std::unique_ptr<TComponent> Root(new TComponent(nullptr));
        if (Resource)
            ReadComponentRes(Stream, Root.get());
        else
            ReadComponent(Stream, Root.get());
    });
    FuzzRun([&] {
        TMemoryStream Stream;
        FuzzFill(Stream, Binary);
        if (Resource)
            ReadResHeader(Stream);
        TComponent Root(nullptr);
        TGoingOnReader Reader(Stream);
        Reader.ReadRootComponent(&Root);
    });
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzStartUnits({&UnitSysUtils, &UnitVariants, &UnitClasses});
    RegisterClass(&TFuzzNode::ClassInfo);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    std::string_view Input = FuzzText(Data, Size);
    switch (FuzzChoice(Input, 3)) {
    case 0:
        FuzzRun([&] {
            const std::string Binary = ObjectTextToBinary(Input);
            ObjectBinaryToText(Binary);
            ReadInto(Binary, /*Resource=*/false);
        });
        break;
    case 1:
        FuzzRun([&] { ObjectBinaryToText(Input); });
        ReadInto(Input, /*Resource=*/false);
        break;
    default: ReadInto(Input, /*Resource=*/true); break;
    }
    return 0;
}

// The limits of a run of the XSLT processor on the work it does and the
// result it makes.

#include "xslt.h"

#include "xmlleaf.h"

#include "format.h"
#include "sysutils.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <vector>

namespace {

constinit std::atomic<std::int64_t> GlbFloorSteps{DefaultXslRunFloor.Steps};
constinit std::atomic<std::int64_t> GlbFloorBytes{DefaultXslRunFloor.Bytes};

struct TTreeSize
{
    std::int64_t Nodes = 0;
    std::int64_t TextBytes = 0;
};

// The nodes of a tree and the bytes of its texts and attribute values.
void AddTreeSize(IxNode* Root, TTreeSize& Size)
{
    if (!Root)
        return;
    std::vector<IxNode*> Pending{Root};
    while (!Pending.empty()) {
        IxNode* Node = Pending.back();
        Pending.pop_back();
        ++Size.Nodes;
        TxmlBase* Object = Node->GetNodeObject();
        if (auto* Text = NodeAs<TxmlText>(Object))
            Size.TextBytes += static_cast<std::int64_t>(Text->Text().size());
        else if (auto* Attribute = NodeAs<TxmlAttribute>(Object))
            Size.TextBytes += static_cast<std::int64_t>(Attribute->Value().size());
        for (int I = 0, N = Node->GetNodeCount(); I < N; ++I)
            if (IxNode* Child = Node->getxNodeItem(I))
                Pending.push_back(Child);
    }
}

std::int64_t SaturatedProduct(std::int64_t A, std::int64_t B)
{
    return A != 0 && B > std::numeric_limits<std::int64_t>::max() / A ? std::numeric_limits<std::int64_t>::max()
                                                                       : A * B;
}

} // namespace

TxslRunLimits XslRunFloor()
{
    return {GlbFloorSteps.load(std::memory_order_relaxed), GlbFloorBytes.load(std::memory_order_relaxed)};
}

void SetXslRunFloor(TxslRunLimits Floor)
{
    GlbFloorSteps.store(Floor.Steps > 0 ? Floor.Steps : DefaultXslRunFloor.Steps, std::memory_order_relaxed);
    GlbFloorBytes.store(Floor.Bytes > 0 ? Floor.Bytes : DefaultXslRunFloor.Bytes, std::memory_order_relaxed);
}

void TxslTransformer::TRunBudget::Start(TxslRunLimits Own)
{
    TxslRunLimits Floor = XslRunFloor();
    if (Own.Steps > 0)
        Floor.Steps = Own.Steps;
    if (Own.Bytes > 0)
        Floor.Bytes = Own.Bytes;
    *this = {};
    FStepLimit = std::min(Floor.Steps, Unlimited);
    FByteLimit = std::min(Floor.Bytes, Unlimited);
    FNodeBytesEnd = NodeBytesMade() + FByteLimit;
}

void TxslTransformer::TRunBudget::Passed(TxslTransformer& xslt, std::size_t TextBytes)
{
    if (!FScaled) {
        // Most runs never get here: the walk is paid only by a large run.
        FScaled = true;
        TTreeSize Size;
        AddTreeSize(xslt.Source(), Size);
        AddTreeSize(&xslt, Size);
        const std::int64_t Bytes = SaturatedProduct(Size.Nodes, sizeof(TxmlItem)) + Size.TextBytes;
        FStepLimit = std::clamp(SaturatedProduct(XslStepsPerNode, Size.Nodes), FStepLimit, Unlimited);
        const std::int64_t ByteLimit = std::clamp(SaturatedProduct(XslResultPerByte, Bytes), FByteLimit, Unlimited);
        FNodeBytesEnd += ByteLimit - FByteLimit;
        FByteLimit = ByteLimit;
    }
    const std::int64_t MiB = std::int64_t(1024) * 1024;
    if (FSteps > FStepLimit)
        throw Exception(Format("Transformation exceeds %d steps", {FStepLimit}));
    if (NodeBytesMade() > FNodeBytesEnd)
        throw Exception(Format("Transformation result exceeds %d MiB", {(FByteLimit + MiB - 1) / MiB}));
    const std::int64_t TextLimit = FByteLimit / XslResultPerByte;
    if (static_cast<std::int64_t>(TextBytes) > TextLimit)
        throw Exception(Format("Transformation text exceeds %d MiB", {(TextLimit + MiB - 1) / MiB}));
}

// The limits of a run of the XSLT processor on the work it does and the
// memory it makes.

#include "xsltbudget.h"
#include "utranslate.h"

#include "xslt.h"

#include "xmlleaf.h"

#include "format.h"
#include "sysutils.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <vector>

namespace {

// Each field is loaded and stored on its own, with no ordering between the two, so no code may
// count on reading both from the same SetXslRunFloor call.
constinit std::atomic<std::int64_t> GlbFloorSteps{DefaultXslRunFloor.Steps};
constinit std::atomic<std::int64_t> GlbFloorBytes{DefaultXslRunFloor.Bytes};

struct TTreeSize
{
    std::int64_t Nodes = 0;
    std::int64_t TextBytes = 0;  // names, texts and attribute values
};

// The nodes of a tree and the bytes of their names, texts and values.
void AddTreeSize(TxmlBase* Root, TTreeSize& Size)
{
    // The pending nodes wait on a heap vector instead of in recursive calls, so a deeply nested
    // tree cannot exhaust the call stack. The order of visits is free, since only sums are kept.
    std::vector<TxmlBase*> Pending{Root};
    while (!Pending.empty()) {
        TxmlBase* Node = Pending.back();
        Pending.pop_back();
        ++Size.Nodes;
        switch (Node->ListKind()) {
        case TxmlListKind::Attribute: {
            auto* Attribute = static_cast<TxmlAttribute*>(Node);
            Size.TextBytes += static_cast<std::int64_t>(Attribute->QName().size() + Attribute->Value().size());
            continue;
        }
        case TxmlListKind::Text:
            Size.TextBytes += static_cast<std::int64_t>(static_cast<TxmlText*>(Node)->Text().size());
            continue;
        default:
            break;
        }
        if (auto* Item = NodeAs<TxmlItem>(Node)) {
            Size.TextBytes += static_cast<std::int64_t>(Item->QName().size());
            const TxmlNodeList& Children = Item->NodeList();
            for (int I = 0, N = Children.Count(); I < N; ++I)
                Pending.push_back(Children[I]);
            continue;
        }
        // A document or a fragment.
        for (int I = 0, N = Node->GetNodeCount(); I < N; ++I)
            if (IxNode* Child = Node->getxNodeItem(I))
                if (TxmlBase* Object = Child->GetNodeObject())
                    Pending.push_back(Object);
    }
}

std::int64_t SaturatedProduct(std::int64_t A, std::int64_t B)
{
    // Dividing first finds the overflow without causing it, and the test of A avoids a division by
    // zero. Both operands must be 0 or more. With A = 256 the quotient is 2^55 - 1, so B = 2^55
    // gives the maximum instead of overflowing.
    return A != 0 && B > std::numeric_limits<std::int64_t>::max() / A ? std::numeric_limits<std::int64_t>::max()
                                                                       : A * B;
}

} // namespace

std::int64_t XslAttributeTextBytes(const TxmlItem* Element)
{
    std::int64_t Bytes = 0;
    for (int I = 0, N = Element->AttributesCount(); I < N; ++I) {
        const TxmlAttribute* A = Element->Attributes(I);
        Bytes += static_cast<std::int64_t>(A->QName().size() + A->Value().size());
    }
    return Bytes;
}

std::int64_t XslTreeTextBytes(IxNode* Root)
{
    TTreeSize Size;
    if (TxmlBase* Object = Root ? Root->GetNodeObject() : nullptr)
        AddTreeSize(Object, Size);
    return Size.TextBytes;
}

TxslRunLimits XslRunFloor()
{
    // Depth stays 0 here, because the process floor keeps steps and bytes only.
    return {GlbFloorSteps.load(std::memory_order_relaxed), GlbFloorBytes.load(std::memory_order_relaxed)};
}

void SetXslRunFloor(TxslRunLimits Floor)
{
    GlbFloorSteps.store(Floor.Steps > 0 ? Floor.Steps : DefaultXslRunFloor.Steps, std::memory_order_relaxed);
    GlbFloorBytes.store(Floor.Bytes > 0 ? Floor.Bytes : DefaultXslRunFloor.Bytes, std::memory_order_relaxed);
}

void TxslRunBudget::Start(TxslTransformer& xslt, TxslRunLimits Own)
{
    TxslRunLimits Floor = XslRunFloor();
    if (Own.Steps > 0)
        Floor.Steps = Own.Steps;
    if (Own.Bytes > 0)
        Floor.Bytes = Own.Bytes;
    *this = {};
    // The cap at 2^62 leaves room for the sums made from these limits. The default 2 GiB gives a
    // text limit of 128 MiB.
    FStepLimit = std::min(Floor.Steps, Unlimited);
    FByteLimit = std::min(Floor.Bytes, Unlimited);
    FTextLimit = FByteLimit / XslResultPerByte;
    // Counting from what the thread holds now leaves earlier nodes out of the run: with 10 MiB
    // held and a limit of 2048 MiB, the end is 2058 MiB.
    FNodeBytesEnd = NodeBytesMade() + FByteLimit;
    FXslt = &xslt;
    FRunning = true;
    // Installed once FXslt is set, because Hold and CheckText dereference it.
    FPreviousMeter = SetXPathMeter(this);
}

void TxslRunBudget::Stop()
{
    // The meter goes back before the reset below, which clears FPreviousMeter.
    SetXPathMeter(FPreviousMeter);
    const std::int64_t Peak = FPeak;
    *this = {};
    FLastPeak = Peak;
}

// Reached when a count passes its current limit. It returns normally if the scaled limits still
// allow the run, otherwise it throws.
void TxslRunBudget::Passed(TxslTransformer& xslt, std::size_t TextBytes)
{
    if (!FScaled) {
        // Most runs never get here: the walk is paid only by a large run.
        FScaled = true;
        TTreeSize Size;
        if (xslt.Source())
            AddTreeSize(xslt.Source(), Size);
        AddTreeSize(&xslt, Size);
        const std::int64_t Bytes = SaturatedProduct(Size.Nodes, sizeof(TxmlItem)) + Size.TextBytes;
        // The current limit is the lower bound, so scaling never shrinks it. From a floor of 2^31,
        // one million nodes (256 million steps) change nothing, while ten million raise it to 2.56
        // billion.
        FStepLimit = std::clamp(SaturatedProduct(XslStepsPerNode, Size.Nodes), FStepLimit, Unlimited);
        const std::int64_t ByteLimit = std::clamp(SaturatedProduct(XslResultPerByte, Bytes), FByteLimit, Unlimited);
        // Moved by the growth instead of computed afresh, because the end already has the
        // outstanding charges taken off. Held() stays the same, as both of its terms grow alike.
        FNodeBytesEnd += ByteLimit - FByteLimit;
        FByteLimit = ByteLimit;
        FTextLimit = FByteLimit / XslResultPerByte;
    }
    const std::int64_t MiB = std::int64_t(1024) * 1024;
    if (FSteps > FStepLimit)
        throw Exception(Format(TranslateString("La transformation dépasse %d étapes."), {FStepLimit}));
    // The message rounds up to whole MiB, so a limit of a few bytes reads as 1 and not 0.
    if (NodeBytesMade() > FNodeBytesEnd)
        throw Exception(Format(TranslateString("Le résultat de la transformation dépasse %d Mio."),
                               {(FByteLimit + MiB - 1) / MiB}));
    if (static_cast<std::int64_t>(TextBytes) > FTextLimit)
        throw Exception(
            Format(TranslateString("Le texte de la transformation dépasse %d Mio."), {(FTextLimit + MiB - 1) / MiB}));
}

TxslPassingCharge::~TxslPassingCharge()
{
    FXslt.RefundResult(FBytes);
}

void TxslPassingCharge::ChargeText(std::size_t Size)
{
    const std::int64_t Bytes = static_cast<std::int64_t>(sizeof(std::string)) + TReplyBudget::TextBytes(Size);
    // Added before the charge, so that if ChargeResult throws, the destructor still gives this
    // text back.
    FBytes += Bytes;
    FXslt.ChargeResult(Bytes);
}

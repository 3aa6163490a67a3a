#pragma once

// What one run of the XSLT processor may do and hold, counted in one place.
// Nesting is bounded, but a template that applies itself twice per level
// runs 2^levels times, and a fragment copied twice per level doubles: a run
// counts its steps (template runs and body nodes produced) and the memory it
// holds, and is refused once either passes its limit. The memory is the
// nodes it holds on its thread (those made less those freed, see
// TxmlBase::NodeBytesMade) and every byte they hold beside: names, texts and
// attribute values of the result and of the fragments that variables hold
// (charged by the output producers as they make them, given back when a
// fragment goes), the values its variables hold while they hold them, the
// values of its key indexes, a sort's keys while it sorts, and what an
// expression builds on its way (texts of its functions, node sets of its
// steps and unions, told through the XPath meter before or as they are built
// and given back when the instruction that evaluated it is done). A limit is
// the larger of a floor and a share in proportion to the nodes and texts of
// the source and the stylesheet, measured only when a floor is first passed.

#include "xmlitem.h"
#include "xmlnode.h"

#include "replybudget.h"
#include "xpathnodes.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

class IxNode;
class TxslTransformer;

struct TxslRunLimits
{
    std::int64_t Steps = 0;
    std::int64_t Bytes = 0;
    // Template calls nested (MaxTemplateNesting when 0 or less); the stack
    // left bounds them too.
    int Depth = 0;
};
// 2^31 steps and 2 GiB held. Memory is what the limits protect; the steps
// only stop a run that would not end: xsltproc makes about 10^8 tests of
// attributes a minute, and up to 10^9 of its cheapest steps (an xsl:if whose
// test is false), so that a run it completes in a minute stays below. A
// result tree takes about what xsltproc's takes (its table of a million
// cells: 288 MB there, 265 MB counted here), so that what xsltproc makes in
// a gigabyte is well below.
inline constexpr TxslRunLimits DefaultXslRunFloor{std::int64_t(1) << 31, std::int64_t(2048) << 20};
// Beyond the floor: steps for each node of the source and the stylesheet,
// and result bytes for each byte they take.
inline constexpr std::int64_t XslStepsPerNode = 256;
inline constexpr std::int64_t XslResultPerByte = 16;
// The floor in force for the whole process; tests and fuzzing lower it. A
// field of 0 or less restores its default. A transformer's own RunLimits
// take its place.
TxslRunLimits XslRunFloor();
void SetXslRunFloor(TxslRunLimits Floor);

// The bytes of the names and values an element holds itself (its
// attributes, namespace declarations among them), and the same for a whole
// tree (texts included): what a copy of it holds beside its nodes.
std::int64_t XslAttributeTextBytes(const TxmlItem* Element);
inline std::int64_t XslOwnTextBytes(const TxmlItem* Element)
{
    // A result element made has seldom any attribute yet.
    const auto Name = static_cast<std::int64_t>(Element->QName().size());
    return Element->AttributesCount() == 0 ? Name : Name + XslAttributeTextBytes(Element);
}
std::int64_t XslTreeTextBytes(IxNode* Root);

// The steps and the memory of the outermost run against its limits. Outside
// a run nothing is refused.
class TxslRunBudget final : public IxPathMeter
{
public:
    // The run of xslt starts: its expressions tell this budget what they hold.
    void Start(TxslTransformer& xslt, TxslRunLimits Own);
    void Stop();
    // Every body node and template run passes here: an add and two
    // comparisons.
    void Step(TxslTransformer& xslt)
    {
        if (++FSteps > FStepLimit || NodeBytesMade() > FNodeBytesEnd)
            Passed(xslt);
    }
    // Count steps at once: the work of an instruction that visits nodes of
    // its own, one step a node.
    void Steps(TxslTransformer& xslt, std::int64_t Count)
    {
        FSteps += Count;
        if (FSteps > FStepLimit)
            Passed(xslt);
    }
    // Bytes the run keeps beside the nodes it makes.
    void Charge(TxslTransformer& xslt, std::int64_t Bytes)
    {
        FNodeBytesEnd -= Bytes;
        const std::int64_t Over = NodeBytesMade() - FNodeBytesEnd;
        FPeak = std::max(FPeak, Over + FByteLimit);
        if (Over > 0)
            Passed(xslt);
    }
    // Bytes charged for what the run no longer keeps.
    void Refund(std::int64_t Bytes) { FNodeBytesEnd += Bytes; }
    // What the memory limit counts at this moment (nodes held and bytes
    // charged since the start), for a run's report and its tests.
    std::int64_t Held() const { return FRunning ? NodeBytesMade() - FNodeBytesEnd + FByteLimit : 0; }
    // The most it counted, as seen at each charge (a result's elements and
    // texts are charged as they are made): of the run going on, else of the
    // last one.
    std::int64_t Peak() const { return FRunning ? FPeak : FLastPeak; }
    // The XPath meter: what an expression builds on its way.
    void Hold(std::int64_t Bytes) override { Charge(*FXslt, Bytes); }
    void Release(std::int64_t Bytes) override { Refund(Bytes); }
    void CheckText(std::size_t Size) override { CheckText(*FXslt, Size); }
    // One text of Size bytes that the run builds, checked before it is
    // built or as it grows (by every function of the evaluator that makes
    // a text, a node's string value, an attribute value template, the text
    // a fragment gathers, the text an instruction writes): a value is
    // copied as it is handed on, so one text may take no more than the
    // share of the limit that one byte of the inputs has, and never less
    // than the whole text of the inputs.
    void CheckText(TxslTransformer& xslt, std::size_t Size)
    {
        if (static_cast<std::int64_t>(Size) > FTextLimit)
            Passed(xslt, Size);
    }
    // A variable's text: kept, and one text.
    void ChargeVariable(TxslTransformer& xslt, std::size_t Size)
    {
        Charge(xslt, TReplyBudget::TextBytes(Size));
        CheckText(xslt, Size);
    }

private:
    // The node bytes the thread holds (made less freed), from some origin.
    static std::int64_t NodeBytesMade()
    {
        return static_cast<std::int64_t>(TxmlBase::NodeBytesMade() - TxmlBase::NodeBytesFreed());
    }
    // The first time, the limits grow to the share of the run's source and
    // stylesheet; raises the error of a limit still passed (by the steps,
    // the result or a text of TextBytes).
    void Passed(TxslTransformer& xslt, std::size_t TextBytes = 0);

    // Far beyond any count, and room to add to it.
    static constexpr std::int64_t Unlimited = std::int64_t(1) << 62;
    std::int64_t FSteps = 0;
    std::int64_t FStepLimit = Unlimited;
    std::int64_t FByteLimit = Unlimited;
    std::int64_t FTextLimit = Unlimited;  // FByteLimit / XslResultPerByte
    // The thread's count of node bytes made past which the run passes its
    // result limit: its count at the start, plus the limit, less the bytes
    // charged.
    std::int64_t FNodeBytesEnd = Unlimited;
    bool FScaled = false;
    bool FRunning = false;
    std::int64_t FPeak = 0;
    std::int64_t FLastPeak = 0;
    TxslTransformer* FXslt = nullptr;
    IxPathMeter* FPreviousMeter = nullptr;
};

// Bytes charged to a run while a structure of one instruction lives (a
// sort's keys, the texts a look-up compares), given back when it goes.
class TxslPassingCharge
{
public:
    explicit TxslPassingCharge(TxslTransformer& xslt) : FXslt(xslt) {}
    ~TxslPassingCharge();
    TxslPassingCharge(const TxslPassingCharge&) = delete;
    TxslPassingCharge& operator=(const TxslPassingCharge&) = delete;
    // A text of Size bytes held in a list: its string and its heap block.
    void ChargeText(std::size_t Size);

private:
    TxslTransformer& FXslt;
    std::int64_t FBytes = 0;
};

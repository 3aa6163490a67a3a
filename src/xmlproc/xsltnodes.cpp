// Node-creation and copying instructions of the XSLT processor.

#include "xslt.h"

#include "xsltproducer.h"

#include "format.h"
#include "sysutils.h"
#include "ustring.h"

namespace {

bool EscapingDisabled(const TxmlItem* Item)
{
    // Only the exact value "yes" turns escaping off; a missing attribute, "no" or "YES" all leave
    // it on.
    return Item->GetAttribute("disable-output-escaping", "no") == "yes";
}

// The first 20 characters, those below 32 as blanks: for the trace.
std::string TraceText(std::string_view Text)
{
    std::string Result = Utf16Copy(Text, 0, 20);
    // The cast matters where char is signed: the bytes of a multi-byte character are 128 or more,
    // would compare as negative and be blanked.
    for (char& C : Result)
        if (static_cast<unsigned char>(C) < 32)
            C = ' ';
    return Result;
}

void ApplyAttributeSets(TxslTransformer& xslt, std::string_view Names)
{
    // "a  b" with two blanks gives "a" (0 to 1), an empty piece at 2 that is skipped, then "b" (3
    // to 4); Start becomes 5 and ends the loop. A name without a set is passed over silently.
    std::size_t Start = 0;
    while (Start <= Names.size()) {
        std::size_t End = Names.find(' ', Start);
        if (End == std::string_view::npos)
            End = Names.size();
        if (End > Start)
            if (TxslAttributeSet* Set = xslt.FindAttributeSet(Names.substr(Start, End - Start)))
                Set->Process(xslt);
        Start = End + 1;
    }
}

// The namespace of a name that xsl:element or xsl:attribute makes: the one
// given, else the one the instruction's place binds the name's prefix to.
std::string QNameSpace(const TxmlItem* Instruction, std::string_view Name, std::string Given)
{
    const std::string_view Prefix = ExtractNameSpaceIDView(Name);
    // An unprefixed name with no namespace given stays without one: the default declaration around
    // the instruction is not consulted.
    if (!Given.empty() || Prefix.empty() || Prefix == "xml" || Prefix == "xmlns")
        return Given;
    return Instruction->FindNameSpaceURI(Prefix, true);
}

} // namespace

void TxslValueOf::Process(TxslTransformer& xslt)
{
    std::string Select = GetAttribute("select", "");
    std::string Value = xslt.GetValueAsString(Select);
    // The flag counts for the XML producer only; the text producer ignores it and writes the text
    // unescaped in either case.
    xslt.CurrentProducer()->ProduceText(Value, EscapingDisabled(this));
    if (xslt.Tracing())
        xslt.Trace(Format("value-of %s(%s) = %s", {TxslTransformer::NodeDescription(xslt.CurrentNode()), Select, Value}));
}

void TxslText::Process(TxslTransformer& xslt)
{
    std::string Content = Text();
    xslt.CurrentProducer()->ProduceText(Content, EscapingDisabled(this));
    if (xslt.Tracing())
        xslt.Trace(Format("Text = %s", {TraceText(Content)}));
}

void TxslElement::Process(TxslTransformer& xslt)
{
    std::string Name = xslt.ExpandAttributeValue(GetAttribute("name", ""));
    // The prefix is taken from the expanded name, since a name such as "{$p}:item" shows its
    // prefix only after expansion.
    std::string NameSpace = QNameSpace(this, Name, xslt.ExpandAttributeValue(GetAttribute("namespace", "")));
    if (xslt.Tracing())
        xslt.Trace(Format("Produce Element %s", {Name}));
    // Must come before the attribute sets: the XML producer makes the new element its current one,
    // and their attributes go to that.
    xslt.CurrentProducer()->ProduceElement(NameSpace, Name);
    std::string Sets = GetAttribute("use-attribute-sets", "");
    if (!Sets.empty())
        if (TxslAttributeSet* Set = xslt.FindAttributeSet(Sets))
            Set->Process(xslt);
}

std::string TxslAttribute::ComputeAttributeValue(TxslTransformer& xslt)
{
    // With child nodes the value is what they produce as text; without them it is the
    // instruction's own text, trimmed.
    if (Count() > 0)
        return xslt.InstantiateText(this);
    return TrimText();
}

void TxslAttribute::Process(TxslTransformer& xslt)
{
    std::string Value = ComputeAttributeValue(xslt);
    std::string Name = xslt.ExpandAttributeValue(GetAttribute("name", ""));
    std::string NameSpace = QNameSpace(this, Name, xslt.ExpandAttributeValue(GetAttribute("namespace", "")));
    if (xslt.Tracing())
        xslt.Trace(Format("Produce Attribute %s=\"%s\"", {Name, Value}));
    // The XML producer raises an exception here when its current node is not an element.
    xslt.CurrentProducer()->ProduceAttribute(NameSpace, Name, Value);
}

void TxslAttributeSet::Process(TxslTransformer& xslt)
{
    // Children that are not TxslAttribute are skipped; the others run in document order.
    for (int I = 0; I < Count(); ++I)
        if (auto* A = NodeAs<TxslAttribute>(Items(I)))
            A->Process(xslt);
}

void TxslCopy::Process(TxslTransformer& xslt)
{
    IxNode* Current = xslt.CurrentNode();
    if (xslt.Tracing())
        xslt.Trace(Format("xsl-Copy %s", {TxslTransformer::NodeDescription(Current)}));
    // False copies the node without its attributes and children. A copied element becomes the
    // producer's current one, so the sets and the content below land inside it; a copied text
    // leaves the position as it was.
    if (Current)
        xslt.CurrentProducer()->ProduceCopy(Current, false);
    // The attribute is read once per run: a copy repeated in a loop finds its own serial in
    // FReadRun and reuses the stored names.
    if (FReadRun != xslt.RunSerial()) {
        FAttributeSets = GetAttribute("use-attribute-sets", "");
        FReadRun = xslt.RunSerial();
    }
    ApplyAttributeSets(xslt, FAttributeSets);
    xslt.ApplyTemplate(this, nullptr);
}

void TxslCopyOf::Process(TxslTransformer& xslt)
{
    std::string Select = GetAttribute("select", "/");
    Variant Result = xslt.EvaluateExpression(Select, xslt.CurrentNode(), xslt.CurrentPosition(), xslt.CurrentLast());
    std::string Current = TxslTransformer::NodeDescription(xslt.CurrentNode());
    TxmlNodeSet* Set = VarAsNodeSet(Result);
    if (!Set) {
        // Nothing is written, not even the value's text.
        if (xslt.Tracing())
            xslt.Trace(Format("Copy-of %s(%s)= not a node set", {Current, Select}));
        return;
    }
    if (xslt.Tracing())
        xslt.Trace(Format("Copy-of %s(%s)= %d items", {Current, Select, Set->Count()}));
    // Sorted in place first, because ProduceNodeSet writes deep copies in the order the set holds
    // them.
    TxslSort::SortByChildren(this, xslt, *Set);
    xslt.CurrentProducer()->ProduceNodeSet(*Set);
}

void TxslProcessingInstruction::Process(TxslTransformer& xslt)
{
    xslt.CurrentProducer()->ProduceInstruction(this);
}

#include "xmlwriter.h"

#include "xmldocument.h"
#include "xmlescape.h"
#include "xmlitem.h"
#include "xmlleaf.h"
#include "xmlwriter_p.h"

#include "encoding.h"
#include "format.h"
#include "stackguard.h"
#include "streams.h"
#include "sysutils.h"
#include "ustring.h"
#include "utranslate.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Byte classes of the escaping scan: what XmlEncodeText and
// XmlEncodeAttribute replace and every control character (tab, line feed
// and carriage return are references in attribute values only; the others
// XML refuses), and the bytes of non-ASCII characters.
enum : std::uint8_t { ekStop = 1, ekHigh = 2 };

constexpr std::array<std::uint8_t, 256> MakeEscapeKinds()
{
    std::array<std::uint8_t, 256> K{};
    for (char C : std::string_view("&<>'\""))
        K[static_cast<unsigned char>(C)] |= ekStop;
    for (unsigned C = 0; C < 32; ++C)
        K[C] |= ekStop;
    for (unsigned C = 0x80; C < 0x100; ++C)
        K[C] |= ekHigh;
    return K;
}

constexpr std::array<std::uint8_t, 256> EscapeKinds = MakeEscapeKinds();

bool IsHigh(char C)
{
    return static_cast<unsigned char>(C) >= 0x80;
}

// Names and the like: most are short ASCII, seen at once.
bool IsShortAscii(std::string_view Text)
{
    constexpr std::uint64_t HighBits = 0x8080808080808080ULL;
    const std::size_t N = Text.size();
    if (N > 16)
        return false;
    if (N >= 8) {
        // The first and the last eight bytes, which overlap below 16.
        std::uint64_t Head, Tail;
        std::memcpy(&Head, Text.data(), 8);
        std::memcpy(&Tail, Text.data() + N - 8, 8);
        return ((Head | Tail) & HighBits) == 0;
    }
    unsigned char Any = 0;
    for (char C : Text)
        Any |= static_cast<unsigned char>(C);
    return Any < 0x80;
}

#if defined(__SSE2__)
// Bit I set when byte I of V stops Escaped.
[[gnu::always_inline]] inline unsigned StopMask(__m128i V)
{
    const __m128i Amp = _mm_set1_epi8('&'), Lt = _mm_set1_epi8('<'), Gt = _mm_set1_epi8('>'),
                  Apos = _mm_set1_epi8('\''), Quot = _mm_set1_epi8('"'), Blank = _mm_set1_epi8(' ');
    __m128i Hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(V, Amp), _mm_cmpeq_epi8(V, Lt)),
                               _mm_or_si128(_mm_cmpeq_epi8(V, Gt), _mm_cmpeq_epi8(V, Apos)));
    Hit = _mm_or_si128(Hit, _mm_cmpeq_epi8(V, Quot));
    // Below a blank as signed bytes: the controls, and the non-ASCII bytes,
    // which stop either way (their sign bit, below).
    Hit = _mm_or_si128(Hit, _mm_cmplt_epi8(V, Blank));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(Hit, V)));
}

// StopMask of the N bytes at P, N below 16: read as two overlapping words,
// whose bits are put back at the bytes' places.
[[gnu::always_inline]] inline unsigned ShortStopMask(const char* P, std::size_t N)
{
    if (N >= 8) {
        long long Head, Tail;
        std::memcpy(&Head, P, 8);
        std::memcpy(&Tail, P + N - 8, 8);
        const unsigned M = StopMask(_mm_set_epi64x(Tail, Head));
        return (M & 0xFFu) | ((M >> 8) << (N - 8));
    }
    if (N >= 4) {
        int Head, Tail;
        std::memcpy(&Head, P, 4);
        std::memcpy(&Tail, P + N - 4, 4);
        const unsigned M = StopMask(_mm_set_epi32(0, 0, Tail, Head));
        return (M & 0xFu) | (((M >> 4) & 0xFu) << (N - 4));
    }
    unsigned M = 0;
    for (std::size_t I = 0; I < N; ++I)
        if (EscapeKinds[static_cast<unsigned char>(P[I])] != 0)
            M |= 1u << I;
    return M;
}
#endif

// The first byte from From on at which Escaped stops: one to reference or
// replace, a control character, or a non-ASCII one.
std::size_t StopByte(std::string_view Text, std::size_t From)
{
    const char* P = Text.data();
    const std::size_t N = Text.size();
#if defined(__SSE2__)
    // Sixteen bytes at a time: most of a text goes out as it stands.
    for (; From + 16 <= N; From += 16) {
        const unsigned Mask = StopMask(_mm_loadu_si128(reinterpret_cast<const __m128i*>(P + From)));
        if (Mask != 0)
            return From + static_cast<std::size_t>(__builtin_ctz(Mask));
    }
    if (From >= N)
        return N;
    // The rest, shorter than 16 bytes: the last 16 of a longer text, from
    // which the bytes before From are dropped, or the whole short text.
    const std::size_t Base = N >= 16 ? N - 16 : 0;
    const unsigned All =
        N >= 16 ? StopMask(_mm_loadu_si128(reinterpret_cast<const __m128i*>(P + Base))) : ShortStopMask(P, N);
    const unsigned Mask = All & (~0u << (From - Base));
    return Mask != 0 ? Base + static_cast<std::size_t>(__builtin_ctz(Mask)) : N;
#else
    while (From < N && EscapeKinds[static_cast<unsigned char>(P[From])] == 0)
        ++From;
    return From;
#endif
}

// Whether the run is made of two-byte characters only, well formed: the
// common case of accented letters, none of which is referenced.
bool AllTwoByteChars(std::string_view Run)
{
    if (Run.size() % 2 != 0)
        return false;
    for (std::size_t I = 0; I < Run.size(); I += 2)
        if (static_cast<unsigned char>(Run[I]) - 0xC2u > 0xDFu - 0xC2u ||
            static_cast<unsigned char>(Run[I + 1]) - 0x80u > 0xBFu - 0x80u)
            return false;
    return true;
}

// The end of the run of non-ASCII bytes that starts at From.
std::size_t HighRunEnd(std::string_view Text, std::size_t From)
{
    while (From < Text.size() && IsHigh(Text[From]))
        ++From;
    return From;
}

// Whether the run holds U+2018 or U+20AC, which are always escaped, or
// U+FFFE or U+FFFF, which XML refuses.
bool HoldsSpecialChar(std::string_view Run)
{
    for (std::size_t P = Run.find('\xE2'); P != std::string_view::npos; P = Run.find('\xE2', P + 1)) {
        const std::string_view Char = Run.substr(P, 3);
        if (Char == "\xE2\x80\x98" || Char == "\xE2\x82\xAC")
            return true;
    }
    for (std::size_t P = Run.find('\xEF'); P != std::string_view::npos; P = Run.find('\xEF', P + 1)) {
        const std::string_view Char = Run.substr(P, 3);
        if (Char == "\xEF\xBF\xBE" || Char == "\xEF\xBF\xBF")
            return true;
    }
    return false;
}

// Whether the code page's bytes for a run of non-ASCII characters lost one
// of them: "?" for a character it lacks, or under ISO-8859-1 a byte of the
// 0x80-0x9F row, which that encoding reads as a control.
bool LosesChars(std::string_view Bytes, bool Latin1)
{
    for (char C : Bytes) {
        const auto B = static_cast<unsigned char>(C);
        if (B == '?' || (Latin1 && B >= 0x80 && B <= 0x9F))
            return true;
    }
    return false;
}

std::string_view Reference(char C)
{
    switch (C) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '\'': return "&#39;";
    case '"': return "&#34;";
    case '\t': return "&#9;";
    case '\n': return "&#10;";
    case '\r': return "&#13;";
    default: return {};
    }
}

constexpr std::string_view ReplacementUtf8 = "\xEF\xBF\xBD";

} // namespace

// ---------------------------------------------------------------- TxmlOutput

TxmlOutput::TxmlOutput(TStream& Stream, const TEncoding* Encoding) : FStream(Stream)
{
    SetEncoding(Encoding);
    const std::type_info& Type = typeid(Stream);
    if (Type == typeid(TMemoryStream) || Type == typeid(TStringStream))
        FMemory = static_cast<TMemoryStream*>(&Stream);
    // The stack's end as seen from here (a little above it, as this frame
    // is above StackLeft's), plus the walks' reserve and room for the
    // frames between an element's and the check's own.
    constexpr std::size_t CheckFrames = 4096;
    const std::size_t Left = StackLeft();
    const auto Here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    if (Left != std::numeric_limits<std::size_t>::max() && Left <= Here)
        FStackFloor = Here - Left + StackReserveBytes(TStackReserve::Nested) + CheckFrames;
}

void TxmlOutput::SetEncoding(const TEncoding* Value)
{
    FEncoding = Value;
    FNarrow = XmlIsNarrowEncoding(Value);
    FLatin1 = XmlIsLatin1Encoding(Value);
    FTarget = !Value || FLatin1 ? &TEncoding::Default() : Value;
    if (FTarget->KeepsUtf8())
        FMode = TMode::Utf8;
    else if (FTarget == &TEncoding::Default())
        FMode = TMode::Narrow;
    else if (FTarget == &TEncoding::Unicode())
        FMode = TMode::Utf16LE;
    else if (FTarget == &TEncoding::BigEndianUnicode())
        FMode = TMode::Utf16BE;
    else
        FMode = TMode::Other;
}

TxmlOutput::~TxmlOutput()
{
    // The block's bytes not flushed go, as a block of its own would.
    if (FWindowAt >= 0)
        FMemory->SetSize(FWindowAt);
}

void TxmlOutput::Open()
{
    FLength = 0;
    if (FMemory && FMemory->Position() == FMemory->Size()) {
        FWindowAt = FMemory->Size();
        FBuffer = FMemory->Extend(FWindowSize);
        FRoom = FWindowSize;
        FWindowSize = std::min(2 * FWindowSize, BlockSize);
        return;
    }
    if (!FOwn)
        FOwn.reset(new char[BlockSize]);
    FBuffer = FOwn.get();
    FRoom = BlockSize;
}

void TxmlOutput::AppendLarge(std::string_view Bytes)
{
    Flush();
    if (Bytes.size() >= BlockSize) {
        FStream.WriteBuffer(Bytes.data(), Bytes.size());
        return;
    }
    Open();
    if (Bytes.size() > FRoom) {
        // A small first block of the memory stream's.
        Flush();
        FStream.WriteBuffer(Bytes.data(), Bytes.size());
        return;
    }
    std::memcpy(FBuffer, Bytes.data(), Bytes.size());
    FLength = Bytes.size();
}

void TxmlOutput::Raw(std::string_view Bytes)
{
    Append(Bytes);
}

void TxmlOutput::ConvertAscii(std::string_view Text)
{
    if (FMode == TMode::Other) {
        Append(FTarget->GetBytes(Text));
        return;
    }
    // UTF-16: each character in two bytes, a block at a time.
    const std::size_t High = FMode == TMode::Utf16BE ? 1 : 0;
    while (!Text.empty()) {
        if (FRoom - FLength < 2) {
            Flush();
            Open();
        }
        const std::size_t N = std::min(Text.size(), (FRoom - FLength) / 2);
        char* Out = FBuffer + FLength;
        for (std::size_t I = 0; I < N; ++I) {
            Out[2 * I + High] = Text[I];
            Out[2 * I + 1 - High] = 0;
        }
        FLength += 2 * N;
        Text.remove_prefix(N);
    }
}

void TxmlOutput::WriteBlanks(int Count)
{
    static constexpr std::string_view Some = "                                ";
    for (; Count > 0; Count -= static_cast<int>(Some.size()))
        Ascii(Some.substr(0, std::min<std::size_t>(Some.size(), static_cast<std::size_t>(Count))));
}

void TxmlOutput::WriteOther(std::string_view Text)
{
    if (FXmlChars && HoldsNonXmlChar(Text)) {
        WriteConverted(ReplaceNonXmlChars(Text));
        return;
    }
    WriteConverted(Text);
}

void TxmlOutput::WriteConverted(std::string_view Text)
{
    if (FMode == TMode::Utf8) {
        if (IsShortAscii(Text) || IsValidUtf8(Text))
            Append(Text);
        else
            Append(FTarget->GetBytes(Text));
        return;
    }
    if (FMode == TMode::Other) {
        Append(FTarget->GetBytes(Text));
        return;
    }
    if (IsShortAscii(Text)) {
        Ascii(Text);
        return;
    }
    // ASCII as it is (widened in UTF-16), each run of other characters
    // through the encoding.
    for (std::size_t I = 0; I < Text.size();) {
        std::size_t J = I;
        while (J < Text.size() && !IsHigh(Text[J]))
            ++J;
        Ascii(Text.substr(I, J - I));
        if (J == Text.size())
            return;
        const std::size_t K = HighRunEnd(Text, J);
        const std::string Bytes = FTarget->GetBytes(Text.substr(J, K - J));
        // Seen in the bytes made, which are few: the run itself has no "?".
        if (FMode == TMode::Narrow && !FLost)
            FLost = LosesChars(Bytes, FLatin1);
        Append(Bytes);
        I = K;
    }
}

[[gnu::always_inline]] inline void TxmlOutput::WritePlain(std::string_view Text)
{
    if (FMode == TMode::Utf8)
        Append(Text);
    else
        Ascii(Text);
}

void TxmlOutput::EscapedHighRun(std::string_view Run)
{
    // No ASCII in the run: XmlEncodeText and XmlEncodeAttribute agree on it.
    std::string Text = XmlEncodeText(Run.find('\xEF') == std::string_view::npos ? Run : ReplaceNonXmlChars(Run));
    if (FNarrow)
        Text = XmlEncodeUnmappable(Text, FLatin1);
    Write(Text);
}

void TxmlOutput::Referenced(std::string_view Text)
{
    if (!FNarrow) {
        Write(Text);
        return;
    }
    // U+FFFD for what XML refuses, which the encoding lacks in turn.
    std::string Clean;
    if (FXmlChars && HoldsNonXmlChar(Text))
        Text = Clean = ReplaceNonXmlChars(Text);
    if (XmlAllMappable(Text, FLatin1))
        Write(Text);
    else
        Write(XmlEncodeUnmappable(Text, FLatin1));
}

void TxmlOutput::Escaped(std::string_view Text, bool Attribute)
{
    // Text[Plain..I) goes out as it stands: ASCII, and in UTF-8 also
    // well-formed characters that need no reference.
    std::size_t Plain = 0;
    for (std::size_t I = StopByte(Text, 0); I < Text.size(); I = StopByte(Text, I)) {
        const auto B = static_cast<unsigned char>(Text[I]);
        // Tab and line feed stand in a text as they are; a carriage return
        // is a reference, as a raw one reads as a line feed.
        if (!Attribute && (B == '\t' || B == '\n')) {
            ++I;
            continue;
        }
        if (B >= 0x80) {
            const std::size_t End = HighRunEnd(Text, I);
            const std::string_view Run = Text.substr(I, End - I);
            if (FMode == TMode::Utf8 && (AllTwoByteChars(Run) || (!HoldsSpecialChar(Run) && IsValidUtf8(Run)))) {
                I = End;
                continue;
            }
            WritePlain(Text.substr(Plain, I - Plain));
            EscapedHighRun(Run);
            Plain = I = End;
            continue;
        }
        WritePlain(Text.substr(Plain, I - Plain));
        // A control character other than tab, line feed and carriage return
        // can stand in no XML document, not even as a reference.
        if (const std::string_view Ref = Reference(Text[I]); !Ref.empty())
            Ascii(Ref);
        else
            EscapedHighRun(ReplacementUtf8);
        Plain = ++I;
    }
    WritePlain(Text.substr(Plain));
}

void TxmlOutput::Flush()
{
    if (FWindowAt >= 0) {
        // The block keeps what was written in it; the stream is positioned
        // after it, as a write leaves it.
        const std::int64_t End = FWindowAt + static_cast<std::int64_t>(FLength);
        FWindowAt = -1;
        FBuffer = nullptr;
        FRoom = FLength = 0;
        FMemory->SetSize(End);
        FMemory->SetPosition(End);
        return;
    }
    if (FLength == 0)
        return;
    FStream.WriteBuffer(FBuffer, FLength);
    FLength = 0;
}

// ---------------------------------------------------------------- elements

// Here rather than with the element: the element unit's accessors stay
// inlined into its list upkeep as they are.
bool TxmlItem::SpaceRuleKeepsText(bool Inherited) const
{
    if (FKeepsText)
        return true;
    const TxmlAttribute* Space = FSpaceAtts ? getAttByName("xml:space") : nullptr;
    if (!Space)
        return Inherited;
    if (Space->Value() == "preserve")
        return true;
    return Space->Value() == "default" ? false : Inherited;
}

bool TxmlItem::ParentWritesTextAsItIs() const
{
    // The nearest ancestor that decides, decides: an xml:space of its own
    // or a class that keeps its texts.
    for (const TxmlItem* P = ItemParent(); P; P = P->ItemParent()) {
        if (!P->FKeepsText && !P->FSpaceAtts)
            continue;
        if (P->FKeepsText)
            return true;
        const TxmlAttribute* Space = P->getAttByName("xml:space");
        if (Space && (Space->Value() == "preserve" || Space->Value() == "default"))
            return Space->Value() == "preserve";
    }
    return false;
}

namespace {

bool HasPrefix(std::string_view Name)
{
    return Name.find(':') != std::string_view::npos;
}

// An element's indent: the caller's, then one blank a level below it when
// xfoInden is set.
struct TIndent
{
    std::string_view Base;
    int Blanks = 0;
};

[[gnu::always_inline]] inline void WriteIndent(TxmlOutput& Out, const TIndent& Indent)
{
    if (!Indent.Base.empty())
        Out.Write(Indent.Base);
    Out.Blanks(Indent.Blanks);
}

// An HTML attribute value: "&" and the quotation mark escaped, so that the
// value neither ends the attribute nor reads as a reference; "<" and ">"
// stay as HTML allows them. What a narrow encoding lacks is a reference.
void WriteHtmlAttributeValue(TxmlOutput& Out, std::string_view Value)
{
    std::size_t From = 0;
    for (std::size_t At = Value.find_first_of("&\""); At != std::string_view::npos;
         At = Value.find_first_of("&\"", From)) {
        Out.Referenced(Value.substr(From, At - From));
        Out.Ascii(Value[At] == '&' ? "&amp;" : "&quot;");
        From = At + 1;
    }
    Out.Referenced(Value.substr(From));
}

void WriteAttributes(const TxmlItem& Item, TxmlOutput& Out, TxmlFormatOptions Options)
{
    const bool Html = Options.Contains(xfoHtmlElt);
    for (TxmlBase* Node : Item.AttributeList()) {
        const auto* A = static_cast<const TxmlAttribute*>(Node);
        if (!A->CanSave())
            continue;
        const std::string& Name = A->AttributeName();
        Out.Ascii(" ");
        Out.Write(Name);
        if (Html && SameText(A->Value(), Name))
            continue;
        Out.Ascii("=\"");
        if (!Html)
            Out.Escaped(A->Value(), /*Attribute=*/true);
        else
            WriteHtmlAttributeValue(Out, SameText(Name, "href") ? UrlEncodeHref(A->Value()) : A->Value());
        Out.Ascii("\"");
    }
}

// The content-type line as the head's first child. Out of line: its text
// would take room in every element's frame of the writer's walk.
[[gnu::noinline]] void WriteHtmlMeta(TxmlOutput& Out, const TIndent& Indent, TxmlFormatOptions Options)
{
    WriteIndent(Out, Indent);
    Out.Write(Out.TakeHtmlMeta());
    Out.LineEnd(Options);
}

// HTML reads the content of these as it stands: no reference is decoded.
bool IsHtmlRawTextElement(std::string_view Name) { return SameText(Name, "script") || SameText(Name, "style"); }

// xfoAuto breaks lines unless the element's own text already carries them.
TxmlFormatOptions LineOptions(const TxmlItem& Item, TxmlFormatOptions Options)
{
    if (!Options.Contains(xfoAuto))
        return Options;
    for (int I = 0; I < Item.TextItemCount(); ++I)
        if (Item.TextItems(I)->hasCRLF())
            return Options - TxmlFormatOptions{xfoCRLF};
    return Options + TxmlFormatOptions{xfoCRLF};
}

bool IsTextClass(TClass Class)
{
    return Class == &TxmlText::ClassInfo || Class == &TxmlCData::ClassInfo || Class == &TxmlRawText::ClassInfo ||
           Class == &TxmlComment::ClassInfo || Class == &TxmlReferenceText::ClassInfo;
}

void SaveJson(const TxmlItem& Item, TxmlOutput& Out, TxmlFormatOptions Options, const TIndent& Indent);

// Whether ItemSaved of Item's class is TxmlItem's. Only the classes known
// here are vouched for, by their exact type: a class below them may
// override ItemSaved without declaring its own class information.
bool KeepsItemSaved(const TxmlItem& Item)
{
    const std::type_info& Type = typeid(Item);
    return Type == typeid(TxmlItem) || Type == typeid(TxmlPrologue);
}

// What an element's content holds, read from its list of all nodes: the
// lists by kind (Count, TextItemCount, TextLineCount) sit in blocks of their
// own, each one more cache miss on a tree larger than the cache.
struct TContent
{
    bool Elements = false;
    bool Texts = false;
    bool LineFeeds = false;  // in a text other than a comment
    bool Data = false;       // a text other than a comment
};

// The element's nodes (attributes too) are all read soon: asked for at
// once, they arrive together instead of one after another. Of each, the
// writer reads the base and the strings after it (a text's; an attribute's
// name and value), and of an element its lists, a little further on.
void PrefetchNodes(const TxmlItem& Item)
{
    constexpr std::size_t Read = 192;
    for (const TxmlBase* Node : Item.NodeList()) {
        const char* Bytes = reinterpret_cast<const char*>(Node);
        for (std::size_t Line = 0; Line < Read; Line += 64)
            __builtin_prefetch(Bytes + Line);
        __builtin_prefetch(Bytes + Read - 1);
    }
}

// LineFeeds and Data are looked for only when asked: each text is read
// through.
TContent ContentOf(const TxmlItem& Item, bool LineFeeds, bool Data)
{
    TContent C;
    for (const TxmlBase* Node : Item.NodeList()) {
        const TxmlListKind Kind = Node->ListKind();
        if (Kind == TxmlListKind::Element || Kind == TxmlListKind::Prologue) {
            C.Elements = true;
        } else if (Kind == TxmlListKind::Text) {
            C.Texts = true;
            const auto* Text = static_cast<const TxmlText*>(Node);
            if (Data && !C.Data)
                C.Data = Text->GetNodeType() != xnComment;
            if (LineFeeds && !C.Elements && !C.LineFeeds && Text->GetNodeType() != xnComment)
                C.LineFeeds = Text->Text().find('\n') != std::string::npos;
        }
    }
    return C;
}

// With xfoCharRefs, a name has no reference form: one holding a character
// that the 8-bit encoding lacks is refused rather than written as "?".
[[gnu::noinline]] void CheckNamesWritable(const TxmlItem& Item, bool Latin1)
{
    const auto Check = [Latin1](const std::string& Name) {
        if (!XmlAllMappable(Name, Latin1))
            throw Exception(
                Format(TranslateString("Le nom %s ne peut pas s'écrire dans l'encodage du document."), {Name}));
    };
    Check(Item.ItemName());
    for (TxmlBase* Node : Item.AttributeList()) {
        const auto* A = static_cast<const TxmlAttribute*>(Node);
        if (A->CanSave())
            Check(A->AttributeName());
    }
}

// The html element's own head at the top, where HTML looks for the content
// type, not a head of an embedded vocabulary further down.
bool IsPageHead(const TxmlItem& Item)
{
    const TxmlItem* Parent = Item.ItemParent();
    return Parent && !Parent->ItemParent() && !HasPrefix(Parent->ItemName()) && SameText(Parent->ItemName(), "html");
}

// A mark among the options that the writer hands an element, on a bit that
// no option uses: the element writes its texts as they are, as its parent
// does (see TxmlItem::TextWrittenAsItIs). The options of what it writes
// never carry it on.
constexpr auto xfoAsWritten = static_cast<TxmlFormatOption>(15);

void SaveItem(const TxmlItem& Item, TxmlOutput& Out, TxmlFormatOptions Options, const TIndent& Indent);

// The rest of an element that writes its texts as they are, from the end
// of its start tag: the texts untrimmed and no line end or indent inside,
// which would read as text of the element, down to the descendants. Out of
// line: the writer's walk keeps its frame for the many other elements.
[[gnu::noinline]] void SaveContentAsWritten(const TxmlItem& Item, TxmlOutput& Out, TxmlFormatOptions Options, bool Meta)
{
    const TxmlFormatOptions Inside = Options - TxmlFormatOptions{xfoCRLF, xfoAuto, xfoInden, xfoAsWritten};
    Out.Ascii(">");
    if (Meta)
        WriteHtmlMeta(Out, {}, Inside);
    for (TxmlBase* Node : Item.NodeList()) {
        const TxmlListKind Kind = Node->ListKind();
        if (Kind != TxmlListKind::Text) {
            if (Kind == TxmlListKind::Element || Kind == TxmlListKind::Prologue) {
                // xml:space holds below until an element says "default".
                const auto& Child = *static_cast<const TxmlItem*>(Node);
                TxmlFormatOptions Own = Inside;
                if (Child.TextWrittenAsItIs(/*Inherited=*/true))
                    Own.Include(xfoAsWritten);
                SaveItem(Child, Out, Own, {});
            }
            continue;
        }
        const auto* Text = static_cast<const TxmlText*>(Node);
        if (IsTextClass(Text->ClassType())) {
            XmlWriteText(*Text, Out, Inside, {}, /*AsWritten=*/true);
        } else {
            Out.Unsettle();
            Out.Flush();
            Text->WriteText(Out.Stream(), Inside, {}, Out.Encoding());
        }
    }
    Out.Ascii("</");
    Out.Write(Item.ItemName());
    Out.Ascii(">");
    // The line end after the element is its parent's content.
    Out.LineEnd(Options);
}

void SaveItem(const TxmlItem& Item, TxmlOutput& Out, TxmlFormatOptions Options, const TIndent& Indent)
{
    if (!Item.CanSave()) {
        Out.Unsettle();
        return;
    }
    if (Out.StackMayBeLow(__builtin_frame_address(0)))
        XmlCheckWalkDepth(Item, "écrit");
    if (Options.Contains(xfoJSON)) {
        Out.Unsettle();
        Out.SetXmlChars(false);
        SaveJson(Item, Out, Options, Indent);
        return;
    }
    if (Item.Dirty() || !KeepsItemSaved(Item))
        Out.Unsettle();
    const std::string& Name = Item.ItemName();
    // Whether the content-type line, due in the first head element below
    // the top, goes into this one.
    bool Meta = false;
    if (Options.Contains(xfoHtml)) {
        if (!HasPrefix(Name))
            Options += TxmlFormatOptions{xfoHtmlElt};
        if (Item.IsHtmlVoidElement())
            Options += TxmlFormatOptions{xfoHtmlNCElt};
        if (IsHtmlRawTextElement(Name))
            Options += TxmlFormatOptions{xfoHtmlSCElt};
        Meta = Out.HtmlMetaDue() && !HasPrefix(Name) && SameText(Name, "head") && IsPageHead(Item);
    }
    if (Options.Contains(xfoCharRefs) && Out.Narrow())
        CheckNamesWritable(Item, XmlIsLatin1Encoding(Out.Encoding()));
    PrefetchNodes(Item);
    WriteIndent(Out, Indent);
    Out.Ascii("<");
    Out.Write(Name);
    WriteAttributes(Item, Out, Options);
    const bool AsWritten = Options.Contains(xfoAsWritten) || Item.TextWrittenAsItIs(/*Inherited=*/false);
    // Whether the content stands on one line shows only in line ends and
    // indents: without either, its texts need not be read for line feeds.
    const bool Lined = !AsWritten && (Options.Contains(xfoCRLF) || Options.Contains(xfoAuto) || !Indent.Base.empty() ||
                                      Indent.Blanks > 0);
    const bool Mixed = !AsWritten && Options.Contains(xfoMixedAsWritten);
    const TContent Content = ContentOf(Item, Lined, Mixed);
    if (!Content.Elements && !Content.Texts && !Meta) {
        Out.Ascii(Options.Contains(xfoHtmlNCElt) ? ">" : "/>");
        Out.LineEnd(Options);
        return;
    }
    // Around a text, a line end or an indent would read as part of it.
    if (AsWritten || Content.Data) [[unlikely]] {
        SaveContentAsWritten(Item, Out, Options, Meta);
        return;
    }
    const TxmlFormatOptions Lines = LineOptions(Item, Options);
    // A leaf whose text has no line feed stands on one line.
    const bool OneLine = !Content.Elements && !Content.LineFeeds && !Meta;
    const TIndent ChildIndent{Indent.Base, Indent.Blanks + (Options.Contains(xfoInden) ? 1 : 0)};
    // Plain texts as most are written: trimmed and escaped.
    const bool PlainTexts = !Lines.Contains(xfoHtmlSCElt);
    Out.Ascii(">");
    if (!OneLine)
        Out.LineEnd(Lines);
    if (Meta)
        WriteHtmlMeta(Out, ChildIndent, Lines);
    for (TxmlBase* Node : Item.NodeList()) {
        const TxmlListKind Kind = Node->ListKind();
        if (Kind != TxmlListKind::Text) {
            if (Kind == TxmlListKind::Element || Kind == TxmlListKind::Prologue)
                SaveItem(*static_cast<const TxmlItem*>(Node), Out, Lines, ChildIndent);
            continue;
        }
        const auto* Text = static_cast<const TxmlText*>(Node);
        const TClass Class = Text->ClassType();
        if (Class == &TxmlText::ClassInfo && PlainTexts) {
            // Plain text, the most common node, written here as XmlWriteText
            // writes it without an indent.
            const std::string_view Body = TrimView(Text->Text());
            if (Body.empty()) {
                if (Lines.Contains(xfoCRLF) && Text->hasCRLF())
                    Out.Ascii("\r\n");
                continue;
            }
            Out.Escaped(Body, /*Attribute=*/false);
            if (Lines.Contains(xfoCRLF) && Text->hasCRLF())
                Out.Ascii("\r\n");
            continue;
        }
        if (IsTextClass(Class)) {
            XmlWriteText(*Text, Out, Lines, {});
        } else {
            // A text class of its own writes itself.
            Out.Unsettle();
            Out.Flush();
            Text->WriteText(Out.Stream(), Lines, {}, Out.Encoding());
        }
    }
    if (!OneLine)
        WriteIndent(Out, Indent);
    Out.Ascii("</");
    Out.Write(Name);
    Out.Ascii(">");
    Out.LineEnd(Lines);
}

// ---------------------------------------------------------------- JSON

void WriteLine(TxmlOutput& Out, std::string_view Text, TxmlFormatOptions Options)
{
    Out.Write(Text);
    Out.LineEnd(Options);
}

// Clears the element's array flag whatever happens.
class TJsonArrayScope
{
public:
    explicit TJsonArrayScope(const TxmlItem& Item) : FItem(const_cast<TxmlItem&>(Item)) { FItem.SetJsonArray(true); }
    ~TJsonArrayScope() { FItem.SetJsonArray(false); }
    TJsonArrayScope(const TJsonArrayScope&) = delete;
    TJsonArrayScope& operator=(const TJsonArrayScope&) = delete;

private:
    TxmlItem& FItem;
};

TIndent Deeper(const TIndent& Indent)
{
    return {Indent.Base, Indent.Blanks + 1};
}

void SaveJsonArray(const TxmlItem& Item, TxmlOutput& Out, TxmlFormatOptions Options, const TIndent& Indent)
{
    TJsonArrayScope Scope(Item);
    WriteLine(Out, "\"" + Item.ItemName() + "\":[", Options);
    for (int I = 0; I < Item.Count(); ++I) {
        if (I > 0)
            WriteLine(Out, ",", Options);
        SaveJson(*Item.Items(I), Out, Options + TxmlFormatOptions{xfoJSONArrayElt}, Deeper(Indent));
    }
    WriteLine(Out, "]", Options);
}

void SaveJsonStruct(const TxmlItem& Item, TxmlOutput& Out, TxmlFormatOptions Options)
{
    TJsonArrayScope Scope(Item);
    WriteLine(Out, "\"" + Item.ItemName() + "\":{", Options);
    const char* Sep = "";
    for (int I = 0; I < Item.Count(); ++I) {
        const TxmlItem* Child = Item.Items(I);
        WriteLine(Out, Sep + ("\"" + Child->ItemName() + "\":" + Child->JsonValue()), Options);
        Sep = ",";
    }
    WriteLine(Out, "}", Options);
}

void SaveJson(const TxmlItem& Item, TxmlOutput& Out, TxmlFormatOptions Options, const TIndent& Indent)
{
    XmlCheckWalkDepth(Item, "écrit");
    if (XmlNodeAs<TxmlJsonArray>(&Item)) {
        SaveJsonArray(Item, Out, Options, Indent);
        return;
    }
    if (XmlNodeAs<TxmlJsonStruct>(&Item)) {
        SaveJsonStruct(Item, Out, Options);
        return;
    }
    const std::string& Name = Item.ItemName();
    if (Item.AttributesCount() == 0 && Item.Count() == 0) {
        const TxmlItem* Parent = Item.ItemParent();
        if (Options.Contains(xfoJSONArrayElt) && Parent && Parent->JsonArray()) {
            const std::string Text = Item.Text();
            WriteLine(Out, "\"" + JsonEscapeString(Text.empty() ? Name : Text) + "\"", Options);
            return;
        }
        const std::string Value = Item.Text().empty() ? std::string("\"\"") : Item.JsonValue();
        WriteLine(Out, "\"" + Name + "\":" + Value, Options);
        return;
    }
    WriteLine(Out, Options.Contains(xfoJSONArrayElt) ? "{" : "\"" + Name + "\":{", Options);
    std::string Sep;
    for (int I = 0; I < Item.AttributesCount(); ++I) {
        const TxmlAttribute* A = Item.Attributes(I);
        if (!A->CanSave())
            continue;
        WriteLine(Out, Sep + "\"" + A->AttributeName() + "\":" + A->JsonValue(), Options);
        Sep = ",";
    }
    // Children sharing a name (letter case aside) form one array, placed
    // where the first of them stands.
    std::vector<std::vector<const TxmlItem*>> Groups;
    std::unordered_map<std::string, std::size_t> GroupOf;
    GroupOf.reserve(static_cast<std::size_t>(Item.Count()));
    for (int I = 0; I < Item.Count(); ++I) {
        const TxmlItem* Child = Item.Items(I);
        auto [It, Added] = GroupOf.try_emplace(UpperCase(Child->ItemName()), Groups.size());
        if (Added)
            Groups.emplace_back();
        Groups[It->second].push_back(Child);
    }
    const TIndent ChildIndent = Deeper(Indent);
    for (const auto& Group : Groups) {
        if (!Sep.empty())
            WriteLine(Out, Sep, Options);
        Sep = ",";
        if (Group.size() == 1) {
            SaveJson(*Group.front(), Out, Options - TxmlFormatOptions{xfoJSONArrayElt}, ChildIndent);
            continue;
        }
        TJsonArrayScope Scope(Item);
        WriteLine(Out, "\"" + Group.front()->ItemName() + "\":[", Options);
        for (std::size_t K = 0; K < Group.size(); ++K) {
            if (K > 0)
                WriteLine(Out, ",", Options);
            SaveJson(*Group[K], Out, Options + TxmlFormatOptions{xfoJSONArrayElt}, ChildIndent);
        }
        WriteLine(Out, "]", Options);
    }
    WriteLine(Out, "}", Options);
}

} // namespace

void XmlSaveToStream(const TxmlItem& Item, TStream& Stream, TxmlFormatOptions Options, std::string_view Indent,
                     const TEncoding* Encoding)
{
    TxmlOutput Out(Stream, Encoding);
    // An element below one that keeps its blanks is written as it stands
    // there: no layout of its own.
    if (!Options.Contains(xfoJSON) && Item.ParentWritesTextAsItIs()) {
        TxmlFormatOptions Inside = Options - TxmlFormatOptions{xfoCRLF, xfoAuto, xfoInden};
        if (Item.TextWrittenAsItIs(/*Inherited=*/true))
            Inside.Include(xfoAsWritten);
        SaveItem(Item, Out, Inside, {});
    } else
        SaveItem(Item, Out, Options, {Indent});
    Out.Flush();
}

std::string TxmlItem::SaveToString(TxmlFormatOptions Options) const
{
    TStringStream Written;
    XmlSaveToStream(*this, Written, Options, {}, nullptr);
    return Written.DataString();
}

void XmlSaveJsonToStream(const TxmlItem& Item, TStream& Stream, TxmlFormatOptions Options, std::string_view Indent,
                         const TEncoding* Encoding)
{
    TxmlOutput Out(Stream, Encoding);
    Out.SetXmlChars(false);
    SaveJson(Item, Out, Options, {Indent});
    Out.Flush();
}

namespace {

// The DOCTYPE line. A keyword needs its identifiers: SYSTEM one literal,
// PUBLIC two. A line that could not carry them is written in a form that
// reads back (here and elsewhere) instead of an unreadable "SYSTEM>". The
// internal subset follows the identifiers as it was read.
std::string DoctypeLine(const TxmlDocument& Document)
{
    // A system literal read between apostrophes may hold a double quote.
    const auto Quoted = [](const std::string& S) {
        const char Quote = S.find('"') == std::string::npos ? '"' : '\'';
        return std::string(" ") + Quote + S + Quote;
    };
    std::string Line = "<!DOCTYPE " + Document.Domain();
    const bool HasPublic = Document.DoctypeType() == dtPublic && !Document.DoctypePublicID().empty();
    if (HasPublic)
        Line += " PUBLIC" + Quoted(Document.DoctypePublicID()) + Quoted(Document.DTD());
    else if (!Document.DTD().empty())
        Line += " SYSTEM" + Quoted(Document.DTD());
    else
        // No identifier: the internal subset, or an empty one, which this
        // parser's grammar needs after the name.
        return Line + " [" + Document.DTDContent() + "]>";
    if (!Document.DTDContent().empty())
        Line += " [" + Document.DTDContent() + "]";
    return Line + ">";
}

// The encoding name the declaration gives: the document's, unless the bytes
// written are not in the encoding it names (a name this system cannot
// write, or a save in another encoding than the document's); then the name
// of the bytes written, so that no reader takes them for another encoding.
// Without an encoding (the hash) and as text (SaveToString) the document
// keeps any name this system writes.
std::string DeclaredName(const TxmlDocument& Document, const TEncoding* Encoding)
{
    const std::string& Name = Document.Encoding();
    const bool AsDeclared = !Encoding || (Encoding->KeepsUtf8() && TEncoding::IsUnicodeLE(Encoding));
    if (Name.empty() || (AsDeclared && IsWritableEncodingName(Name)))
        return Name;
    if (XmlIsNarrowEncoding(Encoding))
        return IsEightBitEncodingName(Name) ? Name : "ISO-8859-1";
    if (Encoding->CodePage() == TEncoding::UTF8().CodePage())
        return SameText(Name, "utf-8") ? Name : "UTF-8";
    return SameText(Name, "utf-16") ? Name : "UTF-16";
}

} // namespace

namespace {

// Whether the prologue's lines, where no reference can stand, hold only
// characters that the 8-bit form carries.
bool PrologueMappable(const TxmlDocument& Document, const std::string& Doctype, bool Latin1)
{
    return XmlAllMappable(Doctype, Latin1) && XmlAllMappable(Document.StyleSheet(), Latin1) &&
           XmlAllMappable(Document.ApplicationProgId(), Latin1);
}

// The processing instructions read at Place among the top-level elements,
// each as a line; the XML declaration is written on its own.
void WriteInstructions(const TxmlDocument& Document, TxmlOutput& Out, int Place, bool AfterLast,
                       TxmlFormatOptions Options)
{
    for (int I = 0; I < Document.PrologueCount(); ++I) {
        const TxmlPrologue* Pi = Document.Prologues(I);
        if (Pi->Place() < 0 || SameText(Pi->ItemName(), "xml") || Pi->ItemName().empty())
            continue;
        if (AfterLast ? Pi->Place() < Place : Pi->Place() != Place)
            continue;
        std::string Line = "<?" + Pi->ItemName();
        if (!Pi->Data().empty()) {
            Line += ' ';
            Line += Pi->Data();
        } else {
            for (int A = 0; A < Pi->AttributesCount(); ++A)
                Line += " " + Pi->Attributes(A)->AttributeName() + "=\"" +
                        XmlEncodeAttribute(Pi->Attributes(A)->Value()) + "\"";
        }
        // Its data cannot end it early.
        for (std::size_t End = Line.find("?>", 2); End != std::string::npos; End = Line.find("?>", End + 2))
            Line.insert(End + 1, " ");
        WriteLine(Out, Line + "?>", Options);
    }
}

struct TWritten
{
    bool Settled = true;
    bool Lost = false;  // TxmlOutput::Lost
};

// The document once, in Encoding, declared as Name.
TWritten WriteDocumentIn(const TxmlDocument& Document, TStream& Stream, const TEncoding* Encoding,
                         const std::string& Name, const std::string& Doctype, bool NoPreamble)
{
    const TxmlFormatOptions Options = Document.FormatOptions();
    const TxmlFormatOptions CrLf{xfoCRLF};
    const bool Json = Options.Contains(xfoJSON);
    const bool Html = Options.Contains(xfoHtml);
    const bool Prologue = !Document.isChunk() && !Html && !Json;
    const bool Declared = Prologue && !Options.Contains(xfoOmitXMLDeclaration);
    TxmlOutput Out(Stream, Encoding);
    // UTF-16 is read by its mark (XML 1.0, 4.3.3), in either byte order.
    if (!NoPreamble && TEncoding::IsUnicodeLE(Encoding))
        Out.Raw("\xFF\xFE");
    else if (!NoPreamble && Encoding && Encoding->CodePage() == TEncoding::BigEndianUnicode().CodePage())
        Out.Raw("\xFE\xFF");
    if (Json)
        Out.SetXmlChars(false);
    // Under an ISO-8859-1 label the elements are written in ISO-8859-1, so
    // that the code page's 0x80-0x9F row becomes references.
    const TEncoding* TreeEncoding = Encoding;
    // HTML says its encoding in a content-type line: in the first head
    // element below the top, or after a head element at the top.
    std::string HtmlMeta;
    if (Html) {
        const std::string Charset = DeclaredName(Document, Encoding);
        if (IsLatin1EncodingName(Charset) && XmlIsNarrowEncoding(Encoding))
            TreeEncoding = &TEncoding::Latin1();
        HtmlMeta = "<META http-equiv=\"Content-Type\" content=\"" +
                   (Document.MediaType().empty() ? std::string(XmlDefaultMediaType) : Document.MediaType()) +
                   "; charset=" + Charset + "\">";
        Out.SetHtmlMeta(HtmlMeta);
    }
    if (Prologue) {
        if (Declared) {
            if (IsLatin1EncodingName(Name) && XmlIsNarrowEncoding(Encoding))
                TreeEncoding = &TEncoding::Latin1();
            if (!Name.empty())
                WriteLine(Out, "<?xml version=\"1.0\" encoding=\"" + Name + "\"?>", CrLf);
            else
                WriteLine(Out, "<?xml version=\"1.0\"?>", Options);
            if (!Document.StyleSheet().empty())
                WriteLine(Out, "<?xml-stylesheet type=\"text/css\" href=\"" + Document.StyleSheet() + "\" ?>",
                          Options);
        }
        if (!Doctype.empty())
            WriteLine(Out, Doctype, CrLf);
        if (!Document.ApplicationProgId().empty())
            WriteLine(Out, "<?mso-application progid=\"" + Document.ApplicationProgId() + "\"?>", CrLf);
    }
    if (Json)
        WriteLine(Out, "{", Options);
    const bool Instructions = Prologue && Document.PrologueCount() > 0;
    for (int I = 0; I < Document.Count(); ++I) {
        const TxmlItem* Item = Document.Items(I);
        if (Instructions)
            WriteInstructions(Document, Out, I, /*AfterLast=*/false, Options);
        if (Json && I > 0)
            Out.Ascii(",");
        const bool TopHead = Html && SameText(Item->ItemName(), "head");
        if (TopHead)
            Out.TakeHtmlMeta();
        Out.SetEncoding(TreeEncoding);
        SaveItem(*Item, Out, Options, {});
        Out.SetEncoding(Encoding);
        if (TopHead)
            WriteLine(Out, HtmlMeta, CrLf);
    }
    if (Instructions)
        WriteInstructions(Document, Out, Document.Count(), /*AfterLast=*/true, Options);
    if (Json)
        WriteLine(Out, "}", Options);
    Out.Flush();
    return {Out.Settled(), Out.Lost()};
}

} // namespace

void XmlWriteDocument(TxmlDocument& Document, TStream& Stream, const TEncoding* Encoding, bool NoPreamble)
{
    const TxmlFormatOptions Options = Document.FormatOptions();
    Document.BeforeWrite();
    const TxmlDocument::TSettledWrite Before = TxmlDocument::SettledNow();
    const bool Prologue = !Document.isChunk() && !Options.Contains(xfoHtml) && !Options.Contains(xfoJSON);
    const bool Declared = Prologue && !Options.Contains(xfoOmitXMLDeclaration);
    std::string Name = Declared ? DeclaredName(Document, Encoding) : std::string();
    // A declaration without a name says UTF-8: 8-bit bytes asked for under
    // it are written in UTF-8 (the same bytes while they are ASCII).
    if (Declared && Name.empty() && Encoding && XmlIsNarrowEncoding(Encoding))
        Encoding = &TEncoding::UTF8();
    const std::string Doctype = Prologue && !Document.Domain().empty() ? DoctypeLine(Document) : std::string();
    // Names, comments, instructions and identifiers have no character
    // references: one holding a character that the 8-bit form lacks (under
    // an ISO-8859-1 label, also one of the code page's 0x80-0x9F row) puts
    // the whole document in UTF-8, labelled so. The prologue's lines are
    // known before the write.
    bool Narrow = Prologue && XmlIsNarrowEncoding(Encoding);
    const auto ToUtf8 = [&] {
        Encoding = &TEncoding::UTF8();
        if (!Name.empty())
            Name = "UTF-8";
        Narrow = false;
    };
    if (Narrow && !PrologueMappable(Document, Doctype, Declared && IsLatin1EncodingName(Name)))
        ToUtf8();
    const std::int64_t Start = Narrow ? Stream.Position() : 0;
    TWritten Written = WriteDocumentIn(Document, Stream, Encoding, Name, Doctype, NoPreamble);
    if (Narrow && Written.Lost) {
        // Those in the elements show while they are written, which is rare:
        // the document is then written again in UTF-8 over the 8-bit bytes, when
        // the stream can go back to where they start (a hash cannot).
        const std::int64_t End = Stream.Position();
        const bool AtEnd = End > Start && Stream.Size() == End;
        if (End > Start && Stream.Seek(Start, soFromBeginning) == Start) {
            ToUtf8();
            Written = WriteDocumentIn(Document, Stream, Encoding, Name, Doctype, NoPreamble);
            // The UTF-8 form is shorter when references of the 8-bit one
            // became characters.
            if (AtEnd && Stream.Position() < End)
                Stream.SetSize(Stream.Position());
        }
    }
    Document.FSettledWrite = Written.Settled ? Before : TxmlDocument::TSettledWrite{};
    Document.AfterWrite();
}

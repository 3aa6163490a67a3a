/*
 * Reads and writes component trees as tagged binary values, optionally behind a resource header.
 * TReader loads the rest of its stream into memory and decodes it through TFormValueReader;
 * ReadRootComponent drives the read, and ReadData takes a component's properties, then its
 * children. References between components are queued and set once the whole tree exists, before
 * the Loaded() calls. A property or component that fails is rewound, skipped and reported through
 * OnError, so the skipping methods must consume exactly what the reading ones do. TWriter mirrors
 * the layout into a buffer that reaches the stream on FlushBuffer.
 */
#include "storedforms.h"
#include "platformtexts.h"

#include "encoding.h"
#include "streams.h"
#include "strlists.h"
#include "ustring.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <unordered_set>

namespace {

std::atomic<bool> GlbSkipUnknownProperties{false};

constexpr char Signature[4] = {'T', 'P', 'F', '0'};

// Nesting deeper than this is no form anyone wrote; refusing it keeps a
// damaged stream from exhausting the stack.
constexpr int MaxDepth = 200;

[[noreturn]] void InvalidImage()
{
    throw EReadError("Invalid stream format");
}

// Counts one level of nesting for as long as it lives. The recursive methods share the reader's
// FDepth, so components, collections and lists nested in each other add up to one limit.
class TDepthGuard
{
public:
    explicit TDepthGuard(int& Depth) : FDepth(Depth)
    {
        // Level 200 passes, level 201 is refused. The count is taken back before the throw because
        // the destructor does not run when the constructor fails.
        if (++FDepth > MaxDepth) {
            --FDepth;
            InvalidImage();
        }
    }
    ~TDepthGuard() { --FDepth; }
    TDepthGuard(const TDepthGuard&) = delete;
    TDepthGuard& operator=(const TDepthGuard&) = delete;

private:
    int& FDepth;
};

bool IsIntegerValue(TValueType V)
{
    return V == vaInt8 || V == vaInt16 || V == vaInt32 || V == vaInt64;
}

bool IsAscii(std::string_view S)
{
    for (char C : S)
        if (static_cast<unsigned char>(C) > 127)
            return false;
    return true;
}

} // namespace

// The 80-bit extended format of the binary notation, converted by hand so
// that it does not depend on the host's long double.
namespace storedforms_detail {

// Moves the exponent from bias 1023 to 16383 and the fraction to the top of a 64-bit mantissa,
// whose leading 1 is explicit in this format. Bytes go out low first: 1.0 gives exponent 16383 and
// is stored as seven zero bytes, then 80 FF 3F. A zero matches no branch and keeps only its sign.
void DoubleToExtended(double D, unsigned char Out[10])
{
    std::uint64_t Bits = std::bit_cast<std::uint64_t>(D);
    bool Negative = Bits >> 63;
    int Exp = static_cast<int>((Bits >> 52) & 0x7FF);
    std::uint64_t Frac = Bits & ((std::uint64_t(1) << 52) - 1);
    std::uint64_t Mantissa = 0;
    int ExtExp = 0;
    if (Exp == 0x7FF) {  // infinity or NaN
        ExtExp = 0x7FFF;
        Mantissa = (std::uint64_t(1) << 63) | (Frac << 11);
    }
    else if (Exp != 0) {
        ExtExp = Exp - 1023 + 16383;
        Mantissa = (std::uint64_t(1) << 63) | (Frac << 11);
    }
    else if (Frac != 0) {  // subnormal double: normal in the wider format
        // For the smallest subnormal, 2^-1074, Frac is 1 with 63 leading zeros: Shift is 52 and
        // ExtExp is 15309, which is 16383 - 1074.
        int Shift = std::countl_zero(Frac) - 11;  // bring the top bit to bit 52
        Frac <<= Shift;
        ExtExp = 1 - 1023 - Shift + 16383;
        Mantissa = Frac << 11;
    }
    for (int I = 0; I < 8; ++I)
        Out[I] = static_cast<unsigned char>(Mantissa >> (8 * I));
    std::uint16_t SignExp = static_cast<std::uint16_t>(ExtExp | (Negative ? 0x8000 : 0));
    Out[8] = static_cast<unsigned char>(SignExp);
    Out[9] = static_cast<unsigned char>(SignExp >> 8);
}

// The mantissa is taken as a 64-bit integer, hence the extra 63 in the exponent: for 1.0 it is
// 2^63, scaled by 2^-63. The conversion to double rounds 64 bits to 53.
double ExtendedToDouble(const unsigned char In[10])
{
    std::uint64_t Mantissa = 0;
    for (int I = 0; I < 8; ++I)
        Mantissa |= std::uint64_t(In[I]) << (8 * I);
    std::uint16_t SignExp = static_cast<std::uint16_t>(In[8] | (In[9] << 8));
    bool Negative = SignExp & 0x8000;
    int Exp = SignExp & 0x7FFF;
    double D;
    // The shift drops the explicit leading bit; fraction bits that remain mean NaN, none means
    // infinity.
    if (Exp == 0x7FFF)
        D = (Mantissa << 1) ? std::nan("") : HUGE_VAL;
    else if (Mantissa == 0)
        D = 0;
    else
        D = std::ldexp(static_cast<double>(Mantissa), Exp - 16383 - 63);
    return Negative ? -D : D;
}

} // namespace storedforms_detail

using storedforms_detail::DoubleToExtended;
using storedforms_detail::ExtendedToDouble;

bool SkipUnknownProperties()
{
    return GlbSkipUnknownProperties.load();
}

void SetSkipUnknownProperties(bool Value)
{
    GlbSkipUnknownProperties.store(Value);
}

TFiler::~TFiler() = default;

// ---------------------------------------------------------------- TFormValueReader

namespace {

[[noreturn]] void ReadPastEnd()
{
    throw EReadError("Stream read error");
}

} // namespace

// Clamping keeps FPos <= FData.size(), on which the subtraction in Take relies.
void TFormValueReader::SetPosition(std::size_t Pos)
{
    FPos = std::min(Pos, FData.size());
}

// Returns a pointer into the data and copies nothing. Comparing with what is left, instead of
// adding Count to FPos, keeps a huge Count from wrapping around; a refused read leaves the
// position unchanged.
const char* TFormValueReader::Take(std::size_t Count)
{
    if (Count > FData.size() - FPos)
        ReadPastEnd();
    const char* P = FData.data() + FPos;
    FPos += Count;
    return P;
}

std::uint8_t TFormValueReader::Peek() const
{
    if (FPos >= FData.size())
        ReadPastEnd();
    return static_cast<std::uint8_t>(FData[FPos]);
}

// The caller has already taken the tag. For a tag that is no integer this returns false and
// consumes nothing.
bool TFormValueReader::Integer(TValueType Tag, std::int64_t& Value)
{
    switch (Tag) {
    case vaInt8:
        Value = Raw<std::int8_t>();
        return true;
    case vaInt16:
        Value = Raw<std::int16_t>();
        return true;
    case vaInt32:
        Value = Raw<std::int32_t>();
        return true;
    case vaInt64:
        Value = Raw<std::int64_t>();
        return true;
    default:
        return false;
    }
}

double TFormValueReader::Extended()
{
    unsigned char Bytes[10];
    std::memcpy(Bytes, Take(10), 10);
    return ExtendedToDouble(Bytes);
}

std::string_view TFormValueReader::ShortString()
{
    const std::size_t Length = Byte();
    return {Take(Length), Length};
}

std::string_view TFormValueReader::LongString()
{
    const std::size_t Length = Raw<std::uint32_t>();
    return {Take(Length), Length};
}

std::string_view TFormValueReader::WideBytes()
{
    const std::size_t Count = Raw<std::uint32_t>();
    // Checked before doubling: no count can wrap around or size a buffer
    // larger than the input.
    if (Count > Remaining() / 2)
        ReadPastEnd();
    return {Take(Count * 2), Count * 2};
}

std::u16string TFormValueReader::WideString()
{
    const std::string_view Bytes = WideBytes();
    std::u16string Units(Bytes.size() / 2, u'\0');
    // Built low byte first, so neither alignment nor the host's byte order matters: 41 00 gives
    // U+0041.
    for (std::size_t I = 0; I < Units.size(); ++I)
        Units[I] = static_cast<char16_t>(static_cast<unsigned char>(Bytes[2 * I]) |
                                         (static_cast<unsigned char>(Bytes[2 * I + 1]) << 8));
    return Units;
}

void TFormValueReader::SkipWideString()
{
    WideBytes();
}

// Turns the four string forms into UTF-8 once the caller has taken the tag. vaString and vaLString
// are converted from ANSI; vaUTF8String is only sanitized. Another tag returns false with its
// payload unread.
bool TFormValueReader::Text(TValueType Tag, std::string& Value)
{
    switch (Tag) {
    case vaString:
        Value = AnsiToUtf8(ShortString());
        return true;
    case vaLString:
        Value = AnsiToUtf8(LongString());
        return true;
    case vaUTF8String:
        Value = SanitizeUtf8(LongString());
        return true;
    case vaWString:
        Value = Utf16ToUtf8(WideString());
        return true;
    default:
        return false;
    }
}

// ---------------------------------------------------------------- TReader

TReader::TReader(TStream& Stream) : FStream(Stream), FStart(Stream.Position())
{
    // Takes everything from the current position to the end. The second resize cuts the buffer to
    // the bytes Read delivered, and FValues is set up only then, over the final buffer.
    std::int64_t Rest = Stream.Size() - FStart;
    if (Rest > 0) {
        FData.resize(static_cast<std::size_t>(Rest));
        FData.resize(Stream.Read(FData.data(), FData.size()));
    }
    FValues = TFormValueReader(FData);
}

TReader::~TReader()
{
    // Gives back what was loaded but not consumed: a reader that began at 100 and used 40 bytes
    // leaves the stream at 140.
    try {
        FStream.SetPosition(FStart + static_cast<std::int64_t>(FValues.Position()));
    }
    catch (...) {
        // The stream stays where the read left it.
    }
}

// A name stored without a tag: one length byte, then the bytes, which are returned without
// conversion.
std::string TReader::ReadStr()
{
    return std::string(FValues.ShortString());
}

void TReader::PropValueError()
{
    throw EReadError("Invalid property value");
}

void TReader::ReadSignature()
{
    if (std::memcmp(FValues.Take(4), Signature, 4) != 0)
        InvalidImage();
}

// Looks without consuming or checking the range, since the byte may be a component's flag prefix
// or the length of a class name instead of a tag.
TValueType TReader::NextValue()
{
    return static_cast<TValueType>(FValues.Peek());
}

TValueType TReader::ReadValue()
{
    std::uint8_t V = FValues.Byte();
    if (V > vaDouble)
        InvalidImage();
    return static_cast<TValueType>(V);
}

// vaNull doubles as the closing mark of a list. This only peeks; ReadListEnd must still take the
// mark.
bool TReader::EndOfList()
{
    return NextValue() == vaNull;
}

void TReader::ReadListBegin()
{
    if (ReadValue() != vaList)
        PropValueError();
}

void TReader::ReadListEnd()
{
    if (ReadValue() != vaNull)
        PropValueError();
}

std::int64_t TReader::ReadInt64()
{
    std::int64_t Value = 0;
    if (!FValues.Integer(ReadValue(), Value))
        PropValueError();
    return Value;
}

std::int32_t TReader::ReadInteger()
{
    std::int64_t V = ReadInt64();
    if (V < INT32_MIN || V > INT32_MAX)
        PropValueError();
    return static_cast<std::int32_t>(V);
}

// The tag is only peeked at first, because ReadInt64 must find it again when the value is stored
// as an integer.
double TReader::ReadFloat()
{
    TValueType V = NextValue();
    if (IsIntegerValue(V))
        return static_cast<double>(ReadInt64());
    ReadValue();
    switch (V) {
    case vaExtended:
        return FValues.Extended();
    case vaDouble:
    case vaDate:
        return FValues.Raw<double>();
    case vaSingle:
        return FValues.Raw<float>();
    case vaCurrency:
        return static_cast<double>(FValues.Raw<std::int64_t>()) / Currency::Scale;
    default:
        PropValueError();
    }
}

float TReader::ReadSingle()
{
    return static_cast<float>(ReadFloat());
}

// Currency units are taken as they are and integers are scaled in integer arithmetic, which keeps
// both exact; only the float forms pass through double.
Currency TReader::ReadCurrency()
{
    TValueType V = NextValue();
    if (V == vaCurrency) {
        ReadValue();
        return Currency{FValues.Raw<std::int64_t>()};
    }
    if (IsIntegerValue(V)) {
        std::int64_t I = ReadInt64();
        // Tested by division before the multiplication, which could overflow.
        if (I > INT64_MAX / Currency::Scale || I < INT64_MIN / Currency::Scale)
            PropValueError();
        return Currency{I * Currency::Scale};
    }
    Currency C;
    if (!Currency::TryFromDouble(ReadFloat(), C))
        PropValueError();
    return C;
}

double TReader::ReadDate()
{
    return ReadFloat();
}

bool TReader::ReadBoolean()
{
    TValueType V = ReadValue();
    if (V == vaTrue)
        return true;
    if (V == vaFalse)
        return false;
    PropValueError();
}

std::string TReader::ReadString()
{
    std::string Value;
    if (!FValues.Text(ReadValue(), Value))
        PropValueError();
    return Value;
}

// Undoes WriteIdent, which stores False, True, nil and Null as bare tags.
std::string TReader::ReadIdent()
{
    switch (ReadValue()) {
    case vaIdent:
        return ReadStr();
    case vaFalse:
        return "False";
    case vaTrue:
        return "True";
    case vaNil:
        return "nil";
    case vaNull:
        return "Null";
    default:
        PropValueError();
    }
}

std::string TReader::ReadBinary()
{
    if (ReadValue() != vaBinary)
        PropValueError();
    return std::string(FValues.LongString());
}

Variant TReader::ReadVariant()
{
    TDepthGuard Guard(FDepth);
    TValueType V = NextValue();
    switch (V) {
    case vaNil:
        ReadValue();
        return Variant();
    case vaNull:
        ReadValue();
        return Variant::Null();
    case vaInt8:
    case vaInt16:
    case vaInt32:
        return Variant(ReadInteger());
    case vaInt64:
        return Variant(static_cast<long long>(ReadInt64()));
    case vaExtended:
    case vaDouble:
        return Variant(ReadFloat());
    case vaSingle:
        return Variant(ReadSingle());
    case vaCurrency:
        return Variant(ReadCurrency());
    case vaDate:
        return Variant::FromDate(ReadFloat());
    case vaString:
    case vaLString:
    case vaWString:
    case vaUTF8String:
        return Variant(ReadString());
    case vaFalse:
    case vaTrue:
        return Variant(ReadBoolean());
    case vaList: {
        ReadValue();
        // The items are gathered first because the array's bounds are needed to create it: three
        // items give 0..2, none gives 0..-1.
        std::vector<Variant> Items;
        while (!EndOfList())
            Items.push_back(ReadVariant());
        ReadListEnd();
        Variant A = VarArrayCreate({0, static_cast<int>(Items.size()) - 1}, varVariant);
        for (std::size_t I = 0; I < Items.size(); ++I)
            VarArrayPut(A, Items[I], {static_cast<int>(I)});
        return A;
    }
    default:
        PropValueError();
    }
}

void TReader::SkipSetBody()
{
    while (!ReadStr().empty()) {
    }
}

// Each item may begin with an integer, then holds a list of name and value pairs. The last
// ReadListEnd takes the mark that closes the collection itself.
void TReader::SkipCollectionBody()
{
    while (!EndOfList()) {
        if (IsIntegerValue(NextValue()))
            SkipValue();
        ReadListBegin();
        while (!EndOfList()) {
            ReadStr();
            SkipValue();
        }
        ReadListEnd();
    }
    ReadListEnd();
}

// Moves past one value without creating anything. Each size must equal what the matching reader
// takes, or the name after a skipped value would be read from the wrong place. ReadValue refuses
// tags above vaDouble, so the switch has no default.
void TReader::SkipValue()
{
    TDepthGuard Guard(FDepth);
    switch (ReadValue()) {
    case vaNull:
    case vaFalse:
    case vaTrue:
    case vaNil:
        return;
    case vaList:
        while (!EndOfList())
            SkipValue();
        ReadListEnd();
        return;
    case vaInt8:
        FValues.Take(1);
        return;
    case vaInt16:
        FValues.Take(2);
        return;
    case vaInt32:
    case vaSingle:
        FValues.Take(4);
        return;
    case vaInt64:
    case vaCurrency:
    case vaDate:
    case vaDouble:
        FValues.Take(8);
        return;
    case vaExtended:
        FValues.Take(10);
        return;
    case vaString:
    case vaIdent:
        FValues.ShortString();
        return;
    case vaLString:
    case vaUTF8String:
    case vaBinary:
        FValues.LongString();
        return;
    case vaWString:
        FValues.SkipWideString();
        return;
    case vaSet:
        SkipSetBody();
        return;
    case vaCollection:
        SkipCollectionBody();
        return;
    }
}

// Follows the stored layout: an optional flag byte with a position, class name, name, properties
// up to a closing mark, children up to another. It needs no knowledge of the class, so a component
// of an unknown class can be skipped.
void TReader::SkipComponent()
{
    TDepthGuard Guard(FDepth);
    std::uint8_t Flags = static_cast<std::uint8_t>(NextValue());
    // A high nibble of F marks a flag prefix; a lower byte is the length of the class name and is
    // left for ReadStr.
    if ((Flags & 0xF0) == 0xF0) {
        FValues.Byte();
        if (Flags & ffChildPos)
            SkipValue();
    }
    ReadStr();
    ReadStr();
    while (!EndOfList()) {
        ReadStr();
        SkipValue();
    }
    ReadListEnd();
    while (!EndOfList())
        SkipComponent();
    ReadListEnd();
}

bool TReader::Error(const std::string& Message)
{
    // Stays false unless the handler sets it, and the callers then rethrow.
    bool Handled = false;
    OnError(this, Message, Handled);
    return Handled;
}

// The handler is asked first, the class registry only when it gives none. The ancestry test
// applies to both answers.
TClass TReader::FindComponentClass(const std::string& ClassName)
{
    TClass Class = nullptr;
    OnFindComponentClass(this, ClassName, Class);
    if (!Class)
        Class = GetClass(ClassName);
    if (!Class || !Class->InheritsFrom(&TComponent::ClassInfo))
        throw EClassNotFound("Class " + ClassName + " not found");
    return Class;
}

// The handler runs even when the method was found, and may replace the address. Failed alone
// decides the outcome: a handler that supplies an address for an unknown name must also clear
// Failed.
TMethodBase TReader::FindMethod(const std::string& Name)
{
    TMethodBase Address = FindPublishedMethod(FRoot, Name);
    bool Failed = !Address;
    OnFindMethod(this, Name, Address, Failed);
    if (Failed)
        throw EMethodNotFound("Method " + Name + " not found");
    return Address;
}

// Fills the given root, or creates one from the stored class name when Root is null. A created
// root belongs to Created until the read has succeeded, so an exception frees it, while a caller's
// own root stays alive.
TComponent* TReader::ReadRootComponent(TComponent* Root)
{
    ReadSignature();
    std::uint8_t Flags = static_cast<std::uint8_t>(NextValue());
    if ((Flags & 0xF0) == 0xF0) {
        FValues.Byte();
        if (Flags & ffChildPos)
            SkipValue();
    }
    std::string ClassName = ReadStr();
    std::string Name = ReadStr();
    std::unique_ptr<TComponent> Created;
    if (!Root) {
        Created.reset(CreateComponent(FindComponentClass(ClassName), nullptr));
        Root = Created.get();
    }
    FRoot = Root;
    FOwner = Root;
    FParent = Root;
    FLoaded.clear();
    FFixups.clear();
    Root->SetStateFlag(csLoading, true);
    Root->SetStateFlag(csReading, true);
    try {
        if (!Name.empty() && Name != Root->Name())
            Root->SetName(Name);
        FLoaded.push_back(Root);
        FCurrent = Root;
        Root->ReadState(*this);
        Root->SetStateFlag(csReading, false);
        // References come first, so that a component's Loaded() finds them already set.
        ResolveFixups();
        CallLoaded();
    }
    catch (...) {
        // A caller's root outlives the failed read, so the state flags come off before the
        // exception goes on. A new root is still alive here, held by Created.
        for (TComponent* C : FLoaded) {
            C->SetStateFlag(csReading, false);
            C->SetStateFlag(csLoading, false);
        }
        FLoaded.clear();
        throw;
    }
    Created.release();
    return Root;
}

// The list is moved out first, so FLoaded is empty while the calls run. They go in reading order:
// a component before the children read inside it.
void TReader::CallLoaded()
{
    auto Loaded = std::move(FLoaded);
    FLoaded.clear();
    for (TComponent* C : Loaded)
        C->Loaded();
}

void TReader::ResolveFixups()
{
    for (const TFixup& F : FFixups) {
        TComponent* Target = nullptr;
        std::string_view Name = F.Name;
        auto Dot = Name.find('.');
        if (Dot != std::string_view::npos) {
            if (!SameText(Name.substr(0, Dot), FRoot->Name()))
                continue;
            Name = Name.substr(Dot + 1);
        }
        if (SameText(Name, FRoot->Name()))
            Target = FRoot;
        else
            Target = FRoot->FindComponent(Name);
        if (Target && F.Prop->SetObj)
            F.Prop->SetObj(F.Instance, Target);
    }
    FFixups.clear();
}

// Takes a failed component out of the reader's lists, then frees it. Entries before LoadedMark
// were read earlier and are kept unexamined. With Failed null, nothing is dropped or freed.
void TReader::DropFailed(std::size_t LoadedMark, TComponent* Failed)
{
    // Freeing the failed component frees what it owns and its child
    // components too (a menu item's sub-items, a control's children), which
    // the root may own: all of them leave the lists before any is freed.
    // Components read inside it that it neither owns nor parents survive.
    std::unordered_set<TComponent*> Gone;
    if (Failed)
        Gone.insert(Failed);
    // Follows both chains up from C, since a component can be owned by the root and still have the
    // failed one as its parent.
    const auto FreedWithFailed = [&Gone](TComponent* C) {
        for (TComponent* O = C; O; O = O->Owner())
            if (Gone.contains(O))
                return true;
        for (TComponent* P = C->GetParentComponent(); P; P = P->GetParentComponent())
            if (Gone.contains(P))
                return true;
        return false;
    };
    std::vector<TComponent*> Kept(FLoaded.begin(), FLoaded.begin() + static_cast<std::ptrdiff_t>(LoadedMark));
    // In reading order a component comes after its owner and its parent.
    for (std::size_t I = LoadedMark; I < FLoaded.size(); ++I) {
        TComponent* C = FLoaded[I];
        if (Failed && FreedWithFailed(C))
            Gone.insert(C);
        else
            Kept.push_back(C);
    }
    // ResolveFixups would otherwise write into freed objects.
    std::erase_if(FFixups, [&Gone](const TFixup& F) { return Gone.contains(F.Component); });
    FLoaded = std::move(Kept);
    delete Failed;
}

// Reads one component with everything inside it, or returns null after a failure that the handler
// accepted; ReadData then goes on with the next sibling. Start, LoadedMark, Created and
// SavedCurrent hold what is needed to undo a half-read component.
TComponent* TReader::ReadComponent(TComponent* Component)
{
    TDepthGuard Guard(FDepth);
    std::size_t Start = FValues.Position();
    std::size_t LoadedMark = FLoaded.size();
    TComponent* Created = nullptr;
    TComponent* SavedCurrent = FCurrent;
    try {
        std::uint8_t Flags = 0;
        if ((NextValue() & 0xF0) == 0xF0) {
            Flags = FValues.Byte() & 0x0F;
            if (Flags & ffChildPos)
                ReadInteger();
        }
        std::string ClassName = ReadStr();
        std::string Name = ReadStr();
        bool Found = false;
        // An inherited component is looked up in the owner and updated in place; if it is not
        // there, it is created like any other.
        if (!Component && (Flags & ffInherited) && FOwner) {
            Component = FOwner->FindComponent(Name);
            Found = Component != nullptr;
        }
        if (!Component) {
            TClass Class = FindComponentClass(ClassName);
            // The handler may supply the object. Whoever makes it, it counts as Created and is
            // freed when the read fails.
            OnCreateComponent(this, Class, Component);
            if (!Component)
                Component = CreateComponent(Class, FOwner);
            Created = Component;
        }
        Component->SetStateFlag(csLoading, true);
        Component->SetStateFlag(csReading, true);
        if (!(Flags & ffInherited))
            Component->SetName(Name);
        // One that exists already keeps its place: put under a component
        // read inside it, it would make a circle of parents that nothing
        // could free.
        if (FParent && Component != FParent && !Found)
            Component->SetParentComponent(FParent);
        // Listed before its content is read, so that it precedes its children, the order on which
        // DropFailed's single pass depends.
        FLoaded.push_back(Component);
        FCurrent = Component;
        Component->ReadState(*this);
        Component->SetStateFlag(csReading, false);
        FCurrent = SavedCurrent;
        return Component;
    }
    catch (const Exception& E) {
        FCurrent = SavedCurrent;
        FValues.SetPosition(Start);
        std::string Message = E.Message();
        bool Handled = false;
        try {
            SkipComponent();
            DropFailed(LoadedMark, Created);
            // Cleared at once, so that an exception from the handler does not lead to a second
            // free below.
            Created = nullptr;
            Handled = Error(Message);
        }
        catch (const Exception&) {
            // A component that cannot even be skipped ends the read.
        }
        if (Created)
            DropFailed(LoadedMark, Created);
        // Passes on the first failure, not one raised while skipping.
        if (!Handled)
            throw;
        return nullptr;
    }
}

// Reads a component's body: properties up to a closing mark, then children up to another. FOwner
// and FParent are switched for the children and put back on both ways out, because the siblings
// that follow need the old ones.
void TReader::ReadData(TComponent* Instance)
{
    while (!EndOfList())
        ReadProperty(Instance);
    ReadListEnd();
    TComponent* SavedOwner = FOwner;
    TComponent* SavedParent = FParent;
    FOwner = Instance->GetChildOwner();
    if (!FOwner)
        FOwner = FRoot;
    FParent = Instance->GetChildParent();
    try {
        while (!EndOfList())
            ReadComponent(nullptr);
        ReadListEnd();
    }
    catch (...) {
        FOwner = SavedOwner;
        FParent = SavedParent;
        throw;
    }
    FOwner = SavedOwner;
    FParent = SavedParent;
}

// Reads the list that WriteStrings stores. When the target or the name does not match, it returns
// false before touching the input, so ReadProperty can try the next way. Both ways out call
// EndUpdate to match BeginUpdate.
bool TReader::ReadStringsProperty(TObject* Target, std::string_view Name)
{
    auto* Strings = dynamic_cast<TStrings*>(Target);
    if (!Strings || !SameText(Name, "Strings"))
        return false;
    Strings->BeginUpdate();
    try {
        Strings->Clear();
        ReadListBegin();
        while (!EndOfList())
            Strings->Add(ReadString());
        ReadListEnd();
    }
    catch (...) {
        Strings->EndUpdate();
        throw;
    }
    Strings->EndUpdate();
    return true;
}

// Tries a published property first, then the Strings form, then what the object declares in
// DefineProperties. A name that none of them takes is skipped or refused, as
// SkipUnknownProperties() says.
void TReader::ReadProperty(TPersistent* Instance)
{
    std::string Path = ReadStr();
    std::size_t ValueStart = FValues.Position();
    try {
        TObject* Target = Instance;
        std::string_view Rest = Path;
        // Walks a dotted path through the getters: for Font.Size the loop fetches the object
        // behind Font and leaves Size in Rest.
        for (auto Dot = Rest.find('.'); Dot != std::string_view::npos; Dot = Rest.find('.')) {
            std::string_view Part = Rest.substr(0, Dot);
            const TPropInfo* Prop = GetPropInfo(Target, Part);
            TObject* Next = Prop && Prop->GetObj ? Prop->GetObj(Target) : nullptr;
            if (!Next) {
                if (SkipUnknownProperties()) {
                    SkipValue();
                    return;
                }
                throw EReadError("Property " + std::string(Part) + " does not exist");
            }
            Target = Next;
            Rest = Rest.substr(Dot + 1);
        }
        const TPropInfo* Prop = GetPropInfo(Target, Rest);
        // A class property without a setter still qualifies if it can be fetched, since a
        // collection is filled in place.
        if (Prop && (Prop->Writable() || (Prop->PropType->Kind == tkClass && Prop->GetObj))) {
            ReadPropValue(dynamic_cast<TPersistent*>(Target), *Prop);
            return;
        }
        if (ReadStringsProperty(Target, Rest))
            return;
        if (auto* P = dynamic_cast<TPersistent*>(Target)) {
            // FPropName carries the wanted name into DefineProperty and DefineBinaryProperty,
            // which empty it when they take the value; empty afterwards means handled.
            FPropName = Rest;
            P->DefineProperties(*this);
            bool Handled = FPropName.empty();
            FPropName.clear();
            if (Handled)
                return;
        }
        if (SkipUnknownProperties()) {
            SkipValue();
            return;
        }
        throw EReadError("Property " + std::string(Rest) + " does not exist");
    }
    catch (const Exception& E) {
        FPropName.clear();
        // However much of the value was read, go back to its first byte and step over all of it,
        // so that the next property name is found if the handler accepts the error.
        FValues.SetPosition(ValueStart);
        std::string Message = E.Message();
        SkipValue();
        if (!Error(Message))
            throw;
    }
}

void TReader::ReadPropValue(TPersistent* Instance, const TPropInfo& Prop)
{
    if (!Instance)
        PropValueError();
    const TTypeInfo& Type = *Prop.PropType;
    switch (Type.Kind) {
    case tkInteger:
    case tkInt64:
        SetOrdProp(Instance, Prop, ReadInt64());
        return;
    case tkEnumeration: {
        std::int64_t V = 0;
        // A boolean may be stored as a true or false tag, or as an integer where anything but 0 is
        // true.
        if (&Type == &TypeInfoBoolean || SameText(Type.Name, "Boolean"))
            V = NextValue() == vaTrue || NextValue() == vaFalse ? ReadBoolean() : ReadInt64() != 0;
        else if (IsIntegerValue(NextValue()))
            V = ReadInt64();
        else
            V = GetEnumValue(Type, ReadIdent());
        if (V < Type.MinValue || V > Type.MaxValue)
            PropValueError();
        SetOrdProp(Instance, Prop, V);
        return;
    }
    case tkSet: {
        if (ReadValue() != vaSet)
            PropValueError();
        // Each name sets the bit of its value: values 0 and 2 give 5. A value past 63 has no bit
        // here and is refused.
        std::uint64_t Bits = 0;
        for (std::string Name = ReadStr(); !Name.empty(); Name = ReadStr()) {
            std::int64_t V = Type.CompType ? GetEnumValue(*Type.CompType, Name) : -1;
            if (V < 0 || V >= 64)
                PropValueError();
            Bits |= std::uint64_t(1) << V;
        }
        SetOrdProp(Instance, Prop, static_cast<std::int64_t>(Bits));
        return;
    }
    case tkFloat:
        // Currency units go straight to the ordinal setter, which avoids rounding through double.
        if (Type.FloatType == ftCurr && Prop.SetOrd)
            Prop.SetOrd(Instance, ReadCurrency().Value);
        else
            SetFloatProp(Instance, Prop, ReadFloat());
        return;
    case tkString:
    case tkLString:
    case tkWString:
    case tkUString:
        SetStrProp(Instance, Prop, ReadString());
        return;
    case tkMethod: {
        if (NextValue() == vaNil) {
            ReadValue();
            SetMethodProp(Instance, Prop, TMethodBase());
            return;
        }
        SetMethodProp(Instance, Prop, FindMethod(ReadIdent()));
        return;
    }
    case tkVariant:
        SetVariantProp(Instance, Prop, ReadVariant());
        return;
    case tkClass: {
        TValueType V = NextValue();
        if (V == vaCollection) {
            ReadValue();
            auto* Collection = dynamic_cast<TCollection*>(Prop.GetObj ? Prop.GetObj(Instance) : nullptr);
            if (!Collection)
                PropValueError();
            ReadCollection(Collection);
            return;
        }
        if (V == vaNil) {
            ReadValue();
            SetObjectProp(Instance, Prop, nullptr);
            return;
        }
        if (!Prop.SetObj)
            PropValueError();
        // The named component may come later in the stream, so the name is queued. FCurrent goes
        // with it to let DropFailed remove the entry if the component being read is freed.
        FFixups.push_back({FCurrent, Instance, &Prop, ReadIdent()});
        return;
    }
    default:
        PropValueError();
    }
}

void TReader::ReadCollection(TCollection* Collection)
{
    TDepthGuard Guard(FDepth);
    Collection->BeginUpdate();
    try {
        // Existing items are cleared only when the stream brings new ones; a stored empty
        // collection leaves them alone.
        if (!EndOfList())
            Collection->Clear();
        while (!EndOfList()) {
            if (IsIntegerValue(NextValue()))
                ReadInteger();
            TCollectionItem* Item = Collection->Add();
            ReadListBegin();
            while (!EndOfList())
                ReadProperty(Item);
            ReadListEnd();
        }
        ReadListEnd();
    }
    catch (...) {
        Collection->EndUpdate();
        throw;
    }
    Collection->EndUpdate();
}

// Acts only when Name is the one ReadProperty is looking for. FPropName is emptied before ReadData
// runs, so later declarations in the same DefineProperties call are ignored.
void TReader::DefineProperty(std::string_view Name, const TReaderProc& ReadData, const TWriterProc&, bool)
{
    if (FPropName.empty() || !ReadData || !SameText(Name, FPropName))
        return;
    FPropName.clear();
    ReadData(*this);
}

void TReader::DefineBinaryProperty(std::string_view Name, const TStreamProc& ReadData, const TStreamProc&, bool)
{
    if (FPropName.empty() || !ReadData || !SameText(Name, FPropName))
        return;
    FPropName.clear();
    // The whole block is taken from the input first, then offered as a stream of its own. ReadData
    // can therefore read too little without upsetting the reader's position, and cannot run on
    // into the next property.
    std::string Bytes = ReadBinary();
    TMemoryStream Stream;
    Stream.WriteBuffer(Bytes.data(), Bytes.size());
    Stream.SetPosition(0);
    ReadData(Stream);
}

// ---------------------------------------------------------------- TWriter

TWriter::TWriter(TStream& Stream) : FStream(Stream) {}

// An error is lost here, which is why WriteRootComponent flushes by itself, where it can throw.
TWriter::~TWriter()
{
    try {
        FlushBuffer();
    }
    catch (...) {
        // Destructors never throw; FlushBuffer is there for callers that care.
    }
}

// The buffer is cleared only after the write has succeeded, so a failed flush keeps its bytes.
void TWriter::FlushBuffer()
{
    if (FBuffer.empty())
        return;
    FStream.WriteBuffer(FBuffer.data(), FBuffer.size());
    FBuffer.clear();
}

void TWriter::WriteRaw(const void* Data, std::size_t Count)
{
    FBuffer.append(static_cast<const char*>(Data), Count);
}

// The length takes one byte, which sets the limit of 255.
void TWriter::WriteStr(std::string_view S)
{
    if (S.size() > 255)
        throw EWriteError(PlatformText("Nom trop long pour la forme enregistrée : ") + std::string(S.substr(0, 64)));
    FBuffer.push_back(static_cast<char>(S.size()));
    FBuffer.append(S);
}

void TWriter::WriteValue(TValueType Value)
{
    FBuffer.push_back(static_cast<char>(Value));
}

void TWriter::WriteSignature()
{
    WriteRaw(Signature, 4);
}

void TWriter::WriteListBegin()
{
    WriteValue(vaList);
}

void TWriter::WriteListEnd()
{
    WriteValue(vaNull);
}

// Chooses the narrowest form: 100 takes a tag and one byte, 200 a tag and two, 40000 a tag and
// four.
void TWriter::WriteInteger(std::int64_t Value)
{
    if (Value >= INT8_MIN && Value <= INT8_MAX) {
        WriteValue(vaInt8);
        auto V = static_cast<std::int8_t>(Value);
        WriteRaw(&V, 1);
    }
    else if (Value >= INT16_MIN && Value <= INT16_MAX) {
        WriteValue(vaInt16);
        auto V = static_cast<std::int16_t>(Value);
        WriteRaw(&V, 2);
    }
    else if (Value >= INT32_MIN && Value <= INT32_MAX) {
        WriteValue(vaInt32);
        auto V = static_cast<std::int32_t>(Value);
        WriteRaw(&V, 4);
    }
    else {
        WriteValue(vaInt64);
        WriteRaw(&Value, 8);
    }
}

void TWriter::WriteFloat(double Value)
{
    WriteValue(vaExtended);
    unsigned char Bytes[10];
    DoubleToExtended(Value, Bytes);
    WriteRaw(Bytes, 10);
}

void TWriter::WriteDouble(double Value)
{
    WriteValue(vaDouble);
    WriteRaw(&Value, 8);
}

void TWriter::WriteSingle(float Value)
{
    WriteValue(vaSingle);
    WriteRaw(&Value, 4);
}

void TWriter::WriteCurrency(Currency Value)
{
    WriteValue(vaCurrency);
    WriteRaw(&Value.Value, 8);
}

void TWriter::WriteDate(double Value)
{
    WriteValue(vaDate);
    WriteRaw(&Value, 8);
}

void TWriter::WriteBoolean(bool Value)
{
    WriteValue(Value ? vaTrue : vaFalse);
}

// Only ASCII text uses the ANSI tags, since it has the same bytes in both encodings. A lone é is
// two bytes of UTF-8 and goes out as vaUTF8String with a four-byte length, seven bytes in all.
void TWriter::WriteString(std::string_view Value)
{
    if (IsAscii(Value) && Value.size() <= 255) {
        WriteValue(vaString);
        WriteStr(Value);
        return;
    }
    auto Len = static_cast<std::uint32_t>(Value.size());
    WriteValue(IsAscii(Value) ? vaLString : vaUTF8String);
    WriteRaw(&Len, 4);
    FBuffer.append(Value);
}

void TWriter::WriteIdent(std::string_view Ident)
{
    if (SameText(Ident, "False"))
        WriteValue(vaFalse);
    else if (SameText(Ident, "True"))
        WriteValue(vaTrue);
    else if (SameText(Ident, "nil"))
        WriteValue(vaNil);
    else if (SameText(Ident, "Null"))
        WriteValue(vaNull);
    else {
        WriteValue(vaIdent);
        WriteStr(Ident);
    }
}

// Stores the names of the set bits in ascending order, then an empty name as the end: 5 stores the
// names of values 0 and 2. Bits outside the element type's range, or past 63, are left out.
void TWriter::WriteSet(const TTypeInfo& SetType, std::uint64_t Value)
{
    WriteValue(vaSet);
    if (const TTypeInfo* Elem = SetType.CompType)
        for (std::int64_t V = std::max<std::int64_t>(Elem->MinValue, 0); V <= Elem->MaxValue && V < 64; ++V)
            if (Value & (std::uint64_t(1) << V))
                WriteStr(GetEnumName(*Elem, V));
    WriteStr({});
}

void TWriter::WriteBinary(std::string_view Bytes)
{
    WriteValue(vaBinary);
    auto Len = static_cast<std::uint32_t>(Bytes.size());
    WriteRaw(&Len, 4);
    FBuffer.append(Bytes);
}

void TWriter::WriteVariant(const Variant& Value)
{
    TVarType T = Value.VarType();
    if (VarIsArray(Value)) {
        // A list has one dimension, and the low bound is not stored: an array 1..3 is read back as
        // 0..2.
        if (VarArrayDimCount(Value) != 1)
            throw EWriteError("Invalid property value");
        WriteListBegin();
        for (int I = VarArrayLowBound(Value, 1); I <= VarArrayHighBound(Value, 1); ++I)
            WriteVariant(VarArrayGet(Value, {I}));
        WriteListEnd();
        return;
    }
    switch (T) {
    case varEmpty:
        WriteValue(vaNil);
        return;
    case varNull:
        WriteValue(vaNull);
        return;
    case varSingle:
        WriteSingle(static_cast<float>(Value.AsDouble()));
        return;
    case varDouble:
        WriteFloat(Value.AsDouble());
        return;
    case varCurrency:
        WriteCurrency(Value.AsCurrency());
        return;
    case varDate:
        WriteDate(Value.AsDate());
        return;
    case varBoolean:
        WriteBoolean(Value.AsBoolean());
        return;
    case varUInt64:
        // The stored integers are signed, so values from 2^63 up have no form.
        if (Value.AsUInt64() > INT64_MAX)
            throw EWriteError("Invalid property value");
        WriteInteger(Value.AsInt64());
        return;
    default:
        break;
    }
    if (VarIsOrdinal(Value)) {
        WriteInteger(Value.AsInt64());
        return;
    }
    if (VarIsStr(Value)) {
        WriteString(Value.AsString());
        return;
    }
    throw EWriteError("Invalid property value");
}

// A path that is not empty ends in a dot, so Font. and Size give Font.Size. The limit of WriteStr
// applies to the whole.
void TWriter::WritePropName(std::string_view Name)
{
    WriteStr(FPropPath + std::string(Name));
}

// FRoot is set before anything is written because method names and references are worked out
// against it.
void TWriter::WriteRootComponent(TComponent* Root)
{
    FRoot = Root;
    WriteSignature();
    WriteComponent(Root);
    FlushBuffer();
}

// Puts the flag back to what it was instead of clearing it, so a component that was already in the
// writing state stays in it.
void TWriter::WriteComponent(TComponent* Component)
{
    bool WasWriting = Component->HasState(csWriting);
    Component->SetStateFlag(csWriting, true);
    try {
        Component->WriteState(*this);
    }
    catch (...) {
        Component->SetStateFlag(csWriting, WasWriting);
        throw;
    }
    Component->SetStateFlag(csWriting, WasWriting);
}

// Stores class name, name, properties, a closing mark, children and another closing mark.
// ReadComponent takes the two names and ReadData the rest.
void TWriter::WriteData(TComponent* Instance)
{
    WriteStr(Instance->ClassName());
    WriteStr(Instance->Name());
    WriteProperties(Instance);
    WriteListEnd();
    Instance->GetChildren([this](TComponent* Child) { WriteComponent(Child); }, FRoot);
    WriteListEnd();
}

void TWriter::WriteProperties(TPersistent* Instance)
{
    for (const TPropInfo* Prop : GetPropList(Instance->ClassType()))
        if (Prop->Readable() && Prop->IsStored(Instance))
            WriteProperty(Instance, *Prop);
    Instance->DefineProperties(*this);
}

// Called with FPropPath already extended, so the list inside Lines is stored as Lines.Strings,
// whose last part ReadStringsProperty looks for.
void TWriter::WriteStrings(const TStrings& Strings)
{
    WritePropName("Strings");
    WriteListBegin();
    for (int I = 0; I < Strings.Count(); ++I)
        WriteString(Strings.Strings(I));
    WriteListEnd();
}

// Leaves out an ordinal equal to its declared default, a zero float, an empty string or variant
// and a null object. Nothing marks the omission, so reading into an existing object leaves such a
// property with the value it has.
void TWriter::WriteProperty(TPersistent* Instance, const TPropInfo& Prop)
{
    const TTypeInfo& Type = *Prop.PropType;
    switch (Type.Kind) {
    case tkInteger:
    case tkInt64:
    case tkEnumeration:
    case tkSet: {
        std::int64_t V = GetOrdProp(Instance, Prop);
        if (Prop.HasDefault && V == Prop.Default)
            return;
        WritePropName(Prop.Name);
        if (Type.Kind == tkSet)
            WriteSet(Type, static_cast<std::uint64_t>(V));
        else if (Type.Kind != tkEnumeration)
            WriteInteger(V);
        else if (SameText(Type.Name, "Boolean"))
            WriteBoolean(V != 0);
        else
            WriteIdent(GetEnumName(Type, V));
        return;
    }
    case tkFloat: {
        if (Type.FloatType == ftCurr && Prop.GetOrd) {
            std::int64_t Units = Prop.GetOrd(Instance);
            if (Units == 0)
                return;
            WritePropName(Prop.Name);
            WriteCurrency(Currency{Units});
            return;
        }
        double V = GetFloatProp(Instance, Prop);
        if (V == 0)
            return;
        WritePropName(Prop.Name);
        if (Type.FloatType == ftSingle)
            WriteSingle(static_cast<float>(V));
        else if (Type.FloatType == ftCurr)
            WriteCurrency(Currency::FromDouble(V));
        else if (&Type == &TypeInfoDateTime)
            WriteDate(V);
        else
            WriteFloat(V);
        return;
    }
    case tkString:
    case tkLString:
    case tkWString:
    case tkUString: {
        std::string V = GetStrProp(Instance, Prop);
        if (V.empty())
            return;
        WritePropName(Prop.Name);
        WriteString(V);
        return;
    }
    case tkMethod: {
        // Only a method with a published name on the root can be stored; another one is left out.
        std::string Name = PublishedMethodName(FRoot, GetMethodProp(Instance, Prop));
        if (Name.empty())
            return;
        WritePropName(Prop.Name);
        WriteIdent(Name);
        return;
    }
    case tkVariant: {
        Variant V = GetVariantProp(Instance, Prop);
        if (V.IsEmpty())
            return;
        WritePropName(Prop.Name);
        WriteVariant(V);
        return;
    }
    case tkClass: {
        TObject* Obj = GetObjectProp(Instance, Prop);
        if (!Obj)
            return;
        if (auto* C = dynamic_cast<TComponent*>(Obj)) {
            // A reference to a component elsewhere in the tree, by name.
            if (C->Name().empty())
                return;
            std::string Name = C->Name();
            // Qualified only when another named component owns it: Button1 for one owned by the
            // root, Module1.Source1 for one owned by Module1.
            if (C != FRoot && C->Owner() && C->Owner() != FRoot && !C->Owner()->Name().empty())
                Name = C->Owner()->Name() + "." + Name;
            WritePropName(Prop.Name);
            WriteIdent(Name);
            return;
        }
        if (auto* Collection = dynamic_cast<TCollection*>(Obj)) {
            WritePropName(Prop.Name);
            WriteCollection(Collection);
            return;
        }
        // The object itself gets no tag: its properties are stored one by one under a longer path,
        // such as Font.Size. The old path is put back even after an exception.
        std::string SavedPath = FPropPath;
        FPropPath += std::string(Prop.Name) + ".";
        try {
            if (auto* Strings = dynamic_cast<TStrings*>(Obj)) {
                if (Strings->Count() > 0)
                    WriteStrings(*Strings);
            }
            else if (auto* P = dynamic_cast<TPersistent*>(Obj))
                WriteProperties(P);
        }
        catch (...) {
            FPropPath = SavedPath;
            throw;
        }
        FPropPath = SavedPath;
        return;
    }
    default:
        return;
    }
}

// Item properties are named relative to the item, as ReadCollection hands each item to
// ReadProperty, so the path is emptied until the items are written.
void TWriter::WriteCollection(TCollection* Collection)
{
    WriteValue(vaCollection);
    std::string SavedPath = std::exchange(FPropPath, {});
    try {
        for (int I = 0; I < Collection->Count(); ++I) {
            WriteListBegin();
            WriteProperties(Collection->Items(I));
            WriteListEnd();
        }
    }
    catch (...) {
        FPropPath = SavedPath;
        throw;
    }
    FPropPath = SavedPath;
    WriteListEnd();
}

// WriteData must write exactly one value after the name, because SkipValue steps over one value to
// reach the next name.
void TWriter::DefineProperty(std::string_view Name, const TReaderProc&, const TWriterProc& WriteData, bool HasData)
{
    if (!HasData || !WriteData)
        return;
    WritePropName(Name);
    WriteData(*this);
}

void TWriter::DefineBinaryProperty(std::string_view Name, const TStreamProc&, const TStreamProc& WriteData,
                                   bool HasData)
{
    if (!HasData || !WriteData)
        return;
    // Collected in memory first because the length goes before the bytes. If WriteData throws, no
    // name has been written yet.
    TMemoryStream Stream;
    WriteData(Stream);
    WritePropName(Name);
    WriteBinary(std::string_view(Stream.Memory(), static_cast<std::size_t>(Stream.Size())));
}

// ---------------------------------------------------------------- stream helpers

TComponent* ReadComponent(TStream& Stream, TComponent* Instance)
{
    // On leaving, Reader sets the stream right after the component, so several can be read in a
    // row.
    TReader Reader(Stream);
    return Reader.ReadRootComponent(Instance);
}

void WriteComponent(TStream& Stream, TComponent* Instance)
{
    TWriter Writer(Stream);
    Writer.WriteRootComponent(Instance);
}

// Leaves the stream at the component data. The name may have up to 255 characters before its zero;
// the stored size is not used.
void ReadResHeader(TStream& Stream)
{
    unsigned char Head[3];
    if (Stream.Read(Head, 3) != 3 || Head[0] != 0xFF || Head[1] != 0x0A || Head[2] != 0x00)
        throw EInvalidImage("Invalid stream format");
    // The name, up to its zero byte; then the flags and the data size.
    for (int I = 0;; ++I) {
        char C = 0;
        if (I > 255 || Stream.Read(&C, 1) != 1)
            throw EInvalidImage("Invalid stream format");
        if (C == 0)
            break;
    }
    unsigned char Rest[6];
    if (Stream.Read(Rest, 6) != 6)
        throw EInvalidImage("Invalid stream format");
}

// FixupInfo receives the position of the size field, which holds zeros until the data is written.
// For the name TFOO at position 0 the field is at 3 + 4 + 1 + 2 = 10 and the data starts at 14.
void WriteResourceHeader(TStream& Stream, std::string_view ResName, std::int64_t& FixupInfo)
{
    std::string Header = "\xFF\x0A";
    Header.push_back('\0');
    Header += UpperCase(ResName);
    Header.push_back('\0');
    Header += "\x30\x10";
    FixupInfo = Stream.Position() + static_cast<std::int64_t>(Header.size());
    Header.append(4, '\0');
    Stream.WriteBuffer(Header.data(), Header.size());
}

// The stream must stand at the end of the data. With the field at 10 and the end at 114, the size
// is 114 - 10 - 4 = 100. The position is put back to the end for whatever is written next.
void FixupResourceHeader(TStream& Stream, std::int64_t FixupInfo)
{
    std::int64_t End = Stream.Position();
    auto Size = static_cast<std::uint32_t>(End - FixupInfo - 4);
    unsigned char Bytes[4] = {static_cast<unsigned char>(Size), static_cast<unsigned char>(Size >> 8),
                              static_cast<unsigned char>(Size >> 16), static_cast<unsigned char>(Size >> 24)};
    Stream.SetPosition(FixupInfo);
    Stream.WriteBuffer(Bytes, 4);
    Stream.SetPosition(End);
}

TComponent* ReadComponentRes(TStream& Stream, TComponent* Instance)
{
    ReadResHeader(Stream);
    return ReadComponent(Stream, Instance);
}

// The size is known only once the component is written, so the header is completed last.
// WriteComponent has flushed its writer by then, so the stream's position is the true end.
void WriteComponentRes(TStream& Stream, std::string_view ResName, TComponent* Instance)
{
    std::int64_t Fixup = 0;
    WriteResourceHeader(Stream, ResName, Fixup);
    WriteComponent(Stream, Instance);
    FixupResourceHeader(Stream, Fixup);
}

TComponent* ReadComponentResFile(std::string_view FileName, TComponent* Instance)
{
    TFileStream Stream(FileName, fmOpenRead | fmShareDenyWrite);
    return ReadComponentRes(Stream, Instance);
}

// The class name serves as the resource name, which the header stores in upper case.
void WriteComponentResFile(std::string_view FileName, TComponent* Instance)
{
    TFileStream Stream(FileName, fmCreate);
    WriteComponentRes(Stream, Instance->ClassName(), Instance);
}

/*
 * Moves typed values into and out of a memory stream as the little-endian bytes of inter-process
 * requests. Most read and write methods of TParamStream are thin calls into TIpcReadWriteUtils,
 * whose routines take the direction as a parameter and so keep both halves of an encoding side by
 * side. The numbers and counts written here end up in WriteLittleEndian and ReadLittleEndian.
 * Everything shares the stream's single position, so a reader must ask for values in exactly the
 * order they were written. Lists and variant arrays also charge the memory they build to a
 * TReplyBudget that lives for one call.
 */
#include "ipc_streamutils.h"

#include "xmldocstore.h"
#include "xmldocument.h"

#include "encode.h"
#include "ustrhlp.h"

#include "format.h"
#include "replybudget.h"
#include "strlists.h"
#include "sysutils.h"
#include "ustring.h"

#include <bit>
#include <cstring>

namespace {

[[noreturn]] void RaiseReadError()
{
    throw EReadError("Stream read error");
}

// Signed on purpose: a position beyond the end gives a negative result, and RequireBytes then
// refuses even a count of 0.
std::int64_t Remaining(TMemoryStream& Stream)
{
    return Stream.Size() - Stream.Position();
}

// A count from the peer must fit in what remains before anything is sized by it.
void RequireBytes(TMemoryStream& Stream, std::int64_t Count)
{
    // A negative count passes this test, so callers with a signed count must rule that out first,
    // as the string readers and ReadVarArray do.
    if (Count > Remaining(Stream))
        RaiseReadError();
}

// Shifts instead of copying memory, so the result does not depend on the machine's byte order: the
// 32-bit value 0x01020304 goes out as 04 03 02 01. T is an unsigned type at every call here;
// signed values and doubles are converted first.
template <class T>
void WriteLittleEndian(TStream& Stream, T Value)
{
    unsigned char Bytes[sizeof(T)];
    for (std::size_t I = 0; I < sizeof(T); ++I)
        Bytes[I] = static_cast<unsigned char>(Value >> (8 * I));
    Stream.WriteBuffer(Bytes, sizeof(T));
}

// The inverse of WriteLittleEndian. The inner cast widens each byte to T before the shift; without
// it a byte would be shifted as an int, which is too narrow for the upper half of a 64-bit value.
template <class T>
T ReadLittleEndian(TStream& Stream)
{
    unsigned char Bytes[sizeof(T)];
    Stream.ReadBuffer(Bytes, sizeof(T));
    T Value = 0;
    for (std::size_t I = 0; I < sizeof(T); ++I)
        Value |= static_cast<T>(static_cast<T>(Bytes[I]) << (8 * I));
    return Value;
}

// Sends the 8 bytes of the double's bit pattern, with no rounding and no text form, so the reader
// gets back the very bits that were written.
void ProcessDouble(double& Value, TTypeStreamOperation iop, TMemoryStream& Stream)
{
    if (iop == tsoWrite) {
        WriteLittleEndian(Stream, std::bit_cast<std::uint64_t>(Value));
        return;
    }
    Value = std::bit_cast<double>(ReadLittleEndian<std::uint64_t>(Stream));
}

// The counted bytes at the position, checked against what remains; the
// position moves past them.
std::string_view TakeCounted(TMemoryStream& Stream, std::int32_t Count)
{
    RequireBytes(Stream, Count);
    // The start is taken before the Seek moves the position. The view returned points into the
    // stream's own memory, so it must be copied before the stream is written to, cleared or
    // destroyed; both callers assign it to a string at once.
    const std::int64_t Start = Stream.Position();
    Stream.Seek(Count, soFromCurrent);
    return std::string_view(Stream.Memory() + Start, static_cast<std::size_t>(Count));
}

// The count is in bytes, not characters: "abc" takes 7 bytes, 03 00 00 00 and then the text. An
// empty text is just its zero count.
void WriteCounted(TMemoryStream& Stream, std::string_view Bytes)
{
    WriteLittleEndian(Stream, static_cast<std::uint32_t>(Bytes.size()));
    if (!Bytes.empty())
        Stream.WriteBuffer(Bytes.data(), Bytes.size());
}

// The types that WriteVariant and ReadVariant both know; the three lists must stay in step. A type
// added only here would reach WriteVariant's default branch and be sent as text under a code that
// ReadVariant refuses.
bool IsStreamableVarType(TVarType Type)
{
    switch (Type) {
    case varEmpty:
    case varNull:
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varLongWord:
    case varSingle:
    case varDouble:
    case varCurrency:
    case varDate:
    case varOleStr:
    case varString:
    case varUString:
    case varBoolean:
        return true;
    default:
        return false;
    }
}

[[noreturn]] void RefuseWriteVariant(TVarType Type)
{
    throw Exception(Format("TParamStream.WriteVariant Unsupported variant type %d", {static_cast<int>(Type)}));
}

bool IsOneDimensionArray(const Variant& Value)
{
    return VarIsArray(Value) && VarArrayDimCount(Value) == 1;
}

} // namespace

// ---------------------------------------------------------------- TIpcReadWriteUtils

void TIpcReadWriteUtils::ProcessCardinal(void*, std::uint32_t& Value, TTypeStreamOperation iop,
                                         TMemoryStream& iStream, bool)
{
    if (iop == tsoWrite) {
        WriteLittleEndian(iStream, Value);
        return;
    }
    Value = ReadLittleEndian<std::uint32_t>(iStream);
}

// The sign survives as two's complement: -1 goes out as FF FF FF FF and the cast on reading makes
// it -1 again.
void TIpcReadWriteUtils::ProcessInteger(void*, std::int32_t& Value, TTypeStreamOperation iop, TMemoryStream& iStream,
                                        bool)
{
    if (iop == tsoWrite) {
        WriteLittleEndian(iStream, static_cast<std::uint32_t>(Value));
        return;
    }
    Value = static_cast<std::int32_t>(ReadLittleEndian<std::uint32_t>(iStream));
}

// Takes an unsigned variable; a caller with a signed value casts it both ways, and the 8 bytes
// stay the same.
void TIpcReadWriteUtils::ProcessInt64(void*, std::uint64_t& Value, TTypeStreamOperation iop, TMemoryStream& iStream,
                                      bool)
{
    if (iop == tsoWrite) {
        WriteLittleEndian(iStream, Value);
        return;
    }
    Value = ReadLittleEndian<std::uint64_t>(iStream);
}

void TIpcReadWriteUtils::ProcessExtended(void*, double& Value, TTypeStreamOperation iop, TMemoryStream& iStream, bool)
{
    ProcessDouble(Value, iop, iStream);
}

void TIpcReadWriteUtils::ProcessDateTime(void*, TDateTime& Value, TTypeStreamOperation iop, TMemoryStream& iStream,
                                         bool)
{
    ProcessDouble(Value, iop, iStream);
}

void TIpcReadWriteUtils::ProcessString(void* pData, std::string& Value, TTypeStreamOperation iop,
                                       TMemoryStream& iStream, bool iNetwork)
{
    if (iop == tsoWrite) {
        WriteCounted(iStream, Value);
        return;
    }
    std::int32_t Count = 0;
    ProcessInteger(pData, Count, tsoRead, iStream, iNetwork);
    if (Count <= 0) {
        Value.clear();
        return;
    }
    // Tested before TakeCounted, so an oversized count gets this message whether or not the bytes
    // are really there.
    if (Count > MaxParamStringSize)
        throw Exception("String Size excced");
    Value = SanitizeUtf8(TakeCounted(iStream, Count));
}

// Differs from ProcessString only in reading: the bytes are not passed through the UTF-8 repair,
// which would damage text of an 8-bit code page, and the count is bounded by the bytes that
// remain, not by MaxParamStringSize.
void TIpcReadWriteUtils::ProcessAnsiString(void* pData, std::string& Value, TTypeStreamOperation iop,
                                           TMemoryStream& iStream, bool iNetwork)
{
    if (iop == tsoWrite) {
        WriteCounted(iStream, Value);
        return;
    }
    std::int32_t Count = 0;
    ProcessInteger(pData, Count, tsoRead, iStream, iNetwork);
    if (Count <= 0) {
        Value.clear();
        return;
    }
    Value = TakeCounted(iStream, Count);
}

void TIpcReadWriteUtils::ProcessStrings(void* pData, TStrings* List, TTypeStreamOperation iop, TMemoryStream& iStream,
                                        bool iNetwork)
{
    std::int32_t Count = 0;
    if (iop == tsoWrite) {
        // A missing list is written as an empty one, so the reader still finds a count at this
        // place.
        Count = List ? List->Count() : 0;
        ProcessInteger(pData, Count, tsoWrite, iStream, iNetwork);
        for (std::int32_t I = 0; I < Count; ++I) {
            // ProcessString takes its value by non-const reference because it serves both
            // directions, hence the local copy.
            std::string Line = List->Strings(I);
            ProcessString(pData, Line, tsoWrite, iStream, iNetwork);
        }
        return;
    }
    ProcessInteger(pData, Count, tsoRead, iStream, iNetwork);
    // Every line needs at least its 4-byte count.
    if (Count > 0)
        RequireBytes(iStream, std::int64_t{Count} * 4);
    if (List)
        List->Clear();
    // The wire check alone does not bound the memory: an empty line takes 4 bytes in the stream
    // but a whole string object and a pointer in the list. The budget counts that larger cost line
    // by line.
    TReplyBudget Budget;
    std::string Line;
    for (std::int32_t I = 0; I < Count; ++I) {
        // Read even when there is no list, so that the position ends after the last line and the
        // next value can be read.
        ProcessString(pData, Line, tsoRead, iStream, iNetwork);
        if (!List)
            continue;
        List->Add(Line);
        // The line's text, and its entry: a string and an object pointer.
        Budget.Charge(static_cast<std::int64_t>(sizeof(std::string) + sizeof(void*)) +
                      TReplyBudget::TextBytes(Line.size()));
    }
}

// ---------------------------------------------------------------- TParamStream

TParamStream::TParamStream(bool iNetworkStream) : FNetwork(iNetworkStream) {}

TParamStream::~TParamStream() = default;

void TParamStream::WriteInteger(std::int32_t Value)
{
    TIpcReadWriteUtils::ProcessInteger(nullptr, Value, tsoWrite, *this, FNetwork);
}

void TParamStream::WriteCardinal(std::uint32_t Value)
{
    TIpcReadWriteUtils::ProcessCardinal(nullptr, Value, tsoWrite, *this, FNetwork);
}

void TParamStream::WriteExtended(double Value)
{
    TIpcReadWriteUtils::ProcessExtended(nullptr, Value, tsoWrite, *this, FNetwork);
}

void TParamStream::WriteDouble(double Value)
{
    TIpcReadWriteUtils::ProcessExtended(nullptr, Value, tsoWrite, *this, FNetwork);
}

void TParamStream::WriteCurrency(Currency Value)
{
    // The scaled integer is written directly, so amounts never pass through a double: 1.5 is
    // stored as 15000. ReadCurrency hands the same integer to FromUnits.
    WriteLittleEndian(*this, static_cast<std::uint64_t>(Value.Value));
}

void TParamStream::WriteDateTime(TDateTime Value)
{
    TIpcReadWriteUtils::ProcessDateTime(nullptr, Value, tsoWrite, *this, FNetwork);
}

void TParamStream::WriteString(std::string_view Value)
{
    WriteCounted(*this, Value);
}

void TParamStream::WriteAnsiString(std::string_view Value)
{
    WriteCounted(*this, Value);
}

void TParamStream::WriteBoolean(bool Value)
{
    WriteInteger(Value ? 1 : 0);
}

void TParamStream::WriteStrings(const TStrings& Value)
{
    // The const_cast is sound because the write branch of ProcessStrings only calls Count and
    // Strings on the list.
    TIpcReadWriteUtils::ProcessStrings(nullptr, const_cast<TStrings*>(&Value), tsoWrite, *this, FNetwork);
}

// The type code is kept exactly, but the value is widened to one of a few forms: a varByte holding
// 7 is written as its own code and then the 4-byte Integer 7, 8 bytes in all. ReadVariant chooses
// how many bytes to take from the code alone, so each branch must match its counterpart there.
void TParamStream::WriteVariant(const Variant& Value)
{
    const TVarType Type = Value.VarType();
    if (!IsStreamableVarType(Type))
        RefuseWriteVariant(Type);
    // Convert before writing the code, so that a value that does not convert
    // leaves nothing behind.
    switch (Type) {
    case varEmpty:
    case varNull:
        WriteInteger(Type);
        return;
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varLongWord: {
        const std::int32_t Number = Value.AsInteger();
        WriteInteger(Type);
        WriteInteger(Number);
        return;
    }
    case varSingle:
    case varDouble: {
        const double Number = Value.AsDouble();
        WriteInteger(Type);
        WriteDouble(Number);
        return;
    }
    case varCurrency: {
        const Currency Amount = Value.AsCurrency();
        WriteInteger(Type);
        WriteCurrency(Amount);
        return;
    }
    case varDate: {
        const TDateTime When = Value.AsDate();
        WriteInteger(Type);
        WriteDateTime(When);
        return;
    }
    case varBoolean: {
        const bool Flag = Value.AsBoolean();
        WriteInteger(Type);
        WriteBoolean(Flag);
        return;
    }
    // Only the three text types get here, since IsStreamableVarType has already turned away
    // everything else.
    default: {
        const std::string Text = Value.AsString();
        WriteInteger(Type);
        WriteString(Text);
        return;
    }
    }
}

void TParamStream::WriteVarArray(const Variant& Value)
{
    if (!IsOneDimensionArray(Value))
        throw Exception("Only varArray of 1 dimension can be marshalled");
    const std::int64_t Low = VarArrayLowBound(Value, 1);
    const std::int64_t High = VarArrayHighBound(Value, 1);
    // A first pass over the types alone, so that a refusal in the middle cannot leave half an
    // array in the stream. The index is 64-bit so that the loop also ends when the high bound is
    // the largest 32-bit number.
    for (std::int64_t I = Low; I <= High; ++I) {
        const TVarType Type = VarArrayGet(Value, {static_cast<int>(I)}).VarType();
        if (!IsStreamableVarType(Type))
            RefuseWriteVariant(Type);
    }
    // An array with bounds 0 to 1 holding two Integers takes 28 bytes: 12 for these three numbers
    // and 8 for each element.
    WriteInteger(1);
    WriteInteger(static_cast<std::int32_t>(Low));
    WriteInteger(static_cast<std::int32_t>(High));
    for (std::int64_t I = Low; I <= High; ++I)
        WriteVariant(VarArrayGet(Value, {static_cast<int>(I)}));
}

// The size is known only after saving, so a zero count is written first and patched afterwards.
// With the count at position 10 and a document of 100 bytes, End is 114 and the patched count is
// 114 - 10 - 4 = 100.
void TParamStream::WriteXMLDocument(TxmlDocument& Document)
{
    const std::int64_t CountPosition = Position();
    WriteCardinal(0);
    ::SaveToStream(Document, *this, nullptr);
    const std::int64_t End = Position();
    SetPosition(CountPosition);
    WriteCardinal(static_cast<std::uint32_t>(End - CountPosition - 4));
    // Patching left the position just after the count; without this move the next value would
    // overwrite the document.
    Seek(0, soFromEnd);
}

void TParamStream::WriteXMLString(TxmlDocument& Document)
{
    WriteString(::SaveToString(Document));
}

void TParamStream::WriteStream(TStream* Source)
{
    // Size covers the whole source wherever its position stands, so the source is rewound to make
    // the bytes copied agree with the count. The caller's position in the source is not restored.
    const std::int64_t Count = Source ? Source->Size() : 0;
    if (Source)
        Source->SetPosition(0);
    WriteCardinal(static_cast<std::uint32_t>(Count));
    if (Count > 0)
        CopyFrom(*Source, Count);
}

std::int32_t TParamStream::ReadInteger()
{
    std::int32_t Value = 0;
    TIpcReadWriteUtils::ProcessInteger(nullptr, Value, tsoRead, *this, FNetwork);
    return Value;
}

std::uint32_t TParamStream::ReadCardinal()
{
    std::uint32_t Value = 0;
    TIpcReadWriteUtils::ProcessCardinal(nullptr, Value, tsoRead, *this, FNetwork);
    return Value;
}

double TParamStream::ReadExtended()
{
    double Value = 0;
    TIpcReadWriteUtils::ProcessExtended(nullptr, Value, tsoRead, *this, FNetwork);
    return Value;
}

double TParamStream::ReadDouble()
{
    // Double and Extended share one 8-byte encoding, so either reader accepts what either writer
    // produced.
    return ReadExtended();
}

Currency TParamStream::ReadCurrency()
{
    return Currency::FromUnits(static_cast<std::int64_t>(ReadLittleEndian<std::uint64_t>(*this)));
}

TDateTime TParamStream::ReadDateTime()
{
    TDateTime Value = 0;
    TIpcReadWriteUtils::ProcessDateTime(nullptr, Value, tsoRead, *this, FNetwork);
    return Value;
}

std::string TParamStream::ReadString()
{
    std::string Value;
    TIpcReadWriteUtils::ProcessString(nullptr, Value, tsoRead, *this, FNetwork);
    return Value;
}

std::string TParamStream::ReadAnsiString()
{
    std::string Value;
    TIpcReadWriteUtils::ProcessAnsiString(nullptr, Value, tsoRead, *this, FNetwork);
    return Value;
}

bool TParamStream::ReadBoolean()
{
    return ReadInteger() == 1;
}

void TParamStream::ReadStrings(TStrings* List)
{
    TIpcReadWriteUtils::ProcessStrings(nullptr, List, tsoRead, *this, FNetwork);
}

// The code decides how many bytes follow, so after an unknown code the rest of the stream cannot
// be interpreted and reading has to stop.
Variant TParamStream::ReadVariant()
{
    const std::int32_t Type = ReadInteger();
    switch (Type) {
    case varEmpty:
        return Variant();
    case varNull:
        return Variant::Null();
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varLongWord:
        return Variant(ReadInteger());
    case varSingle:
    case varDouble:
        return Variant(ReadDouble());
    case varCurrency:
        return Variant(ReadCurrency());
    case varDate:
        return Variant::FromDate(ReadDateTime());
    case varOleStr:
    case varString:
    case varUString:
        return Variant(ReadString());
    case varBoolean:
        return Variant(ReadInteger() != 0);
    default:
        throw Exception(Format("TParamStream.ReadVariant Unsupported variant type %d", {Type}));
    }
}

Variant TParamStream::ReadVarArray()
{
    if (ReadInteger() != 1)
        throw Exception("TParamStream.ReadVarArray Only array of 1 dimension allowed");
    const std::int64_t Low = ReadInteger();
    const std::int64_t High = ReadInteger();
    // Computed in 64 bits, because the bounds may be any two 32-bit numbers and their difference
    // can exceed 32 bits. Bounds 1 to 0 give a count of 0, an empty array; bounds 5 to 0 give -4
    // and are refused.
    const std::int64_t Count = High - Low + 1;
    // Every element needs at least its 4-byte type code.
    if (Count < 0)
        RaiseReadError();
    RequireBytes(*this, Count * 4);
    TReplyBudget Budget;
    // The element slots are charged before VarArrayCreate allocates them; an empty element takes 4
    // bytes on the wire but a full Variant in memory.
    Budget.Charge(Count * static_cast<std::int64_t>(sizeof(Variant)));
    Variant Result = VarArrayCreate({static_cast<int>(Low), static_cast<int>(High)}, varVariant);
    for (std::int64_t I = Low; I <= High; ++I) {
        const std::int64_t Start = Position();
        Variant Element = ReadVariant();
        // A text is what it took on the wire past its type code and count.
        if (Element.VarType() == varUString)
            Budget.Charge(TReplyBudget::TextBytes(static_cast<std::size_t>(Position() - Start - 8)));
        VarArrayPut(Result, Element, {static_cast<int>(I)});
    }
    return Result;
}

void TParamStream::ReadXMLDocument(TxmlDocument& Document)
{
    const std::uint32_t Count = ReadCardinal();
    RequireBytes(*this, Count);
    // The counted bytes are copied into a stream of their own, so the loader sees only this
    // document and this stream's position lands right after it, whatever the loader does.
    TMemoryStream Stored;
    if (Count > 0)
        Stored.CopyFrom(*this, Count);
    ::LoadfromStream(Document, Stored, /*CanLoadSecure=*/true);
}

void TParamStream::ReadXMLString(TxmlDocument& Document)
{
    ::LoadfromString(Document, ReadString());
}

void TParamStream::ReadStream(TStream& Dest)
{
    const std::uint32_t Count = ReadCardinal();
    if (Count == 0)
        return;
    RequireBytes(*this, Count);
    Dest.CopyFrom(*this, Count);
    Dest.SetPosition(0);
}

std::unique_ptr<TMemoryStream> TParamStream::ReadStream()
{
    // Read as signed, so a count of 0x80000000 or more appears negative and gives no stream. The
    // caller must expect null for an empty one.
    const std::int32_t Count = ReadInteger();
    if (Count <= 0)
        return nullptr;
    RequireBytes(*this, Count);
    auto Result = std::make_unique<TMemoryStream>();
    Result->CopyFrom(*this, Count);
    Result->SetPosition(0);
    return Result;
}

std::string TParamStream::Serialize()
{
    // The whole content is wanted, not the part after the current position. The earlier position
    // is lost.
    SetPosition(0);
    return EncodeStreamToBase64(*this, 64, /*Compress=*/false);
}

void TParamStream::UnSerialize(std::string_view Text)
{
    // Old content must go first, or a shorter text would leave the tail of the former bytes behind
    // it.
    Clear();
    DecodeBase64ToStream(Text, *this);
}

void TParamStream::LoadFromFileRetry(std::string_view iFileName)
{
    ::LoadFromFileRetry(*this, iFileName);
}

void TParamStream::SaveToFileRetry(std::string_view iFileName)
{
    ::SaveToFileRetry(*this, iFileName);
}

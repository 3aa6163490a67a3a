#pragma once

// The parameter stream: the typed, little-endian encoding in which every
// inter-process request and reply travels. Writer and reader agree on the
// order of the values through the command being run; only variants carry a
// type code.
//
// Every count read from the stream comes from the peer: it is checked
// against the bytes that remain before anything is allocated, and a count
// that cannot fit raises EReadError "Stream read error", as a value cut
// short does.

#include "currency.h"
#include "datetime.h"
#include "streams.h"
#include "variants.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class TStrings;
class TxmlDocument;

// The longest String a reader accepts (200 MiB).
inline constexpr std::int32_t MaxParamStringSize = 200 * 1024 * 1024;

enum TTypeStreamOperation { tsoWrite, tsoRead };

// One routine per value type: writes Value at the stream's position for
// tsoWrite, reads it from there into Value for tsoRead. pData is a
// placeholder that no routine uses; the network flag changes nothing in the
// encoding.
class TIpcReadWriteUtils
{
public:
    static void ProcessCardinal(void* pData, std::uint32_t& Value, TTypeStreamOperation iop, TMemoryStream& iStream,
                                bool iNetwork);
    static void ProcessInteger(void* pData, std::int32_t& Value, TTypeStreamOperation iop, TMemoryStream& iStream,
                               bool iNetwork);
    // The only way to an Int64: the stream has no reader or writer of its own.
    static void ProcessInt64(void* pData, std::uint64_t& Value, TTypeStreamOperation iop, TMemoryStream& iStream,
                             bool iNetwork);
    static void ProcessExtended(void* pData, double& Value, TTypeStreamOperation iop, TMemoryStream& iStream,
                                bool iNetwork);
    static void ProcessDateTime(void* pData, TDateTime& Value, TTypeStreamOperation iop, TMemoryStream& iStream,
                                bool iNetwork);
    // UTF-8 text with its byte count first. Reading: a count of 0 or less is
    // the empty text; above MaxParamStringSize raises Exception "String Size
    // excced" with the position just after the count; malformed UTF-8 becomes
    // U+FFFD.
    static void ProcessString(void* pData, std::string& Value, TTypeStreamOperation iop, TMemoryStream& iStream,
                              bool iNetwork);
    // 8-bit bytes with their count first, moved as they are.
    static void ProcessAnsiString(void* pData, std::string& Value, TTypeStreamOperation iop, TMemoryStream& iStream,
                                  bool iNetwork);
    // A count, then each line as a String. Reading clears List first; without
    // a list the lines are read and dropped. Lines that would take more
    // memory than the reply budget (replybudget.h) raise EReplyOverBudget.
    static void ProcessStrings(void* pData, TStrings* List, TTypeStreamOperation iop, TMemoryStream& iStream,
                               bool iNetwork);
};

class TParamStream : public TMemoryStream
{
public:
    explicit TParamStream(bool iNetworkStream);
    ~TParamStream() override;

    bool Network() const { return FNetwork; }

    void WriteInteger(std::int32_t Value);
    void WriteCardinal(std::uint32_t Value);
    void WriteSessionID(std::uint32_t Value) { WriteCardinal(Value); }
    void WriteExtended(double Value);
    void WriteDouble(double Value);
    // The amount times 10000 as a signed 64-bit integer.
    void WriteCurrency(Currency Value);
    void WriteDateTime(TDateTime Value);
    void WriteString(std::string_view Value);
    // Bytes of the 8-bit code page, as they are.
    void WriteAnsiString(std::string_view Value);
    // The Integer 1 or 0.
    void WriteBoolean(bool Value);
    void WriteStrings(const TStrings& Value);
    // The type code, then the value. A type the encoding does not know raises
    // Exception "TParamStream.WriteVariant Unsupported variant type %d" and
    // writes nothing: its code alone could not be read back.
    void WriteVariant(const Variant& Value);
    // 1, the low and the high bound, then each element as a Variant. Raises
    // Exception "Only varArray of 1 dimension can be marshalled" for any other
    // value; an element of a type WriteVariant refuses is refused before
    // anything is written.
    void WriteVarArray(const Variant& Value);
    // A Cardinal byte count, then the document's stored form.
    void WriteXMLDocument(TxmlDocument& Document);
    // The document's XML text as a String.
    void WriteXMLString(TxmlDocument& Document);
    // A Cardinal byte count (0 without a source), then the whole source from
    // its start.
    void WriteStream(TStream* Source);

    std::int32_t ReadInteger();
    std::uint32_t ReadCardinal();
    std::uint32_t ReadSessionID() { return ReadCardinal(); }
    double ReadExtended();
    double ReadDouble();
    Currency ReadCurrency();
    TDateTime ReadDateTime();
    std::string ReadString();
    std::string ReadAnsiString();
    // True only for the Integer 1.
    bool ReadBoolean();
    void ReadStrings(TStrings* List);
    // Integers come back as varInteger, floats as varDouble, texts as
    // varUString; a Boolean is true for any non-zero Integer. Another type
    // code raises Exception "TParamStream.ReadVariant Unsupported variant type %d".
    Variant ReadVariant();
    // A dimension count other than 1 raises Exception "TParamStream.ReadVarArray
    // Only array of 1 dimension allowed". Elements that would take more memory
    // than the reply budget (replybudget.h) raise EReplyOverBudget.
    Variant ReadVarArray();
    // Loads the document from the counted bytes; the secure form is allowed.
    void ReadXMLDocument(TxmlDocument& Document);
    void ReadXMLString(TxmlDocument& Document);
    // Copies the counted bytes into Dest and sets its position to 0; a count
    // of 0 leaves Dest untouched.
    void ReadStream(TStream& Dest);
    // The counted bytes (the count read as signed) in a new stream at
    // position 0; none for a count of 0 or less.
    std::unique_ptr<TMemoryStream> ReadStream();

    // The base64 text of the whole stream, uncompressed, with CR LF after
    // every 64th character.
    std::string Serialize();
    // Replaces the content by the decoded text (blanks and "=" skipped,
    // decompressed when it starts with the compression marker); the position
    // is then at the end.
    void UnSerialize(std::string_view Text);

    // The whole content from or to a file, waiting out sharing violations.
    void LoadFromFileRetry(std::string_view iFileName);
    void SaveToFileRetry(std::string_view iFileName);

private:
    bool FNetwork;
};

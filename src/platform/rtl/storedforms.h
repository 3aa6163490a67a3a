#pragma once

// Stored forms: component trees written to and read from streams, in the
// original's binary notation (signature "TPF0" and its value tags), in the
// text notation that people read and edit, and in the resource form (the
// binary notation behind a 16-bit RCDATA resource header). TReader and
// TWriter work on the binary notation; the text notation is converted to and
// from it.

#include "classes.h"
#include "currency.h"
#include "methods.h"
#include "sysutils.h"
#include "variants.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class TStream;
class TStrings;

RTL_DECLARE_EXCEPTION(EParserError, Exception);

// The value tags of the binary notation.
enum TValueType : std::uint8_t {
    vaNull, vaList, vaInt8, vaInt16, vaInt32, vaExtended, vaString, vaIdent, vaFalse, vaTrue, vaBinary,
    vaSet, vaLString, vaNil, vaCollection, vaSingle, vaCurrency, vaDate, vaWString, vaInt64, vaUTF8String,
    vaDouble
};

// The values of the binary notation, read from bytes the caller keeps alive:
// TReader and the conversion to text both read through it. Every length read
// from the input is checked against the bytes that remain before anything is
// taken or allocated; input that ends too soon raises EReadError "Stream read
// error". Numbers are little-endian, as the notation writes them.
class TFormValueReader
{
public:
    TFormValueReader() = default;
    explicit TFormValueReader(std::string_view Data) : FData(Data) {}

    std::size_t Position() const { return FPos; }
    // Back to a place already reached; never past the end.
    void SetPosition(std::size_t Pos);
    std::size_t Remaining() const { return FData.size() - FPos; }

    // Count bytes, moving past them.
    const char* Take(std::size_t Count);
    std::uint8_t Byte() { return static_cast<std::uint8_t>(*Take(1)); }
    // The next byte, left to read.
    std::uint8_t Peek() const;
    template <class T>
    T Raw()
    {
        T Value;
        std::memcpy(&Value, Take(sizeof(T)), sizeof(T));
        return Value;
    }

    // What follows a tag already read. Integer: vaInt8 to vaInt64, false
    // (nothing read) for any other tag.
    bool Integer(TValueType Tag, std::int64_t& Value);
    // The ten bytes of vaExtended.
    double Extended();
    // Bytes behind a one-byte length: vaString, vaIdent, names, set members.
    std::string_view ShortString();
    // Bytes behind a four-byte length: vaLString, vaUTF8String, vaBinary.
    std::string_view LongString();
    // The UTF-16 code units behind a four-byte count: vaWString.
    std::u16string WideString();
    void SkipWideString();
    // vaString and vaLString (the ANSI code page), vaUTF8String (malformed
    // sequences as U+FFFD) and vaWString (lone surrogates as U+FFFD) as
    // UTF-8; false (nothing read) for any other tag.
    bool Text(TValueType Tag, std::string& Value);

private:
    std::string_view WideBytes();

    std::string_view FData;
    std::size_t FPos = 0;
};

// Header flags of a component in the binary notation.
enum TFilerFlag { ffInherited = 1, ffChildPos = 2, ffInline = 4 };

// When set, every reader of the process skips a property that the object
// being read lacks, value and all, without raising or calling the error hook.
bool SkipUnknownProperties();
void SetSkipUnknownProperties(bool Value);

// What TReader and TWriter share: the declaration of a component's own data
// (DefineProperties), which each of them answers in its direction.
class TFiler
{
public:
    using TReaderProc = std::function<void(TReader& Reader)>;
    using TWriterProc = std::function<void(TWriter& Writer)>;
    using TStreamProc = std::function<void(TStream& Stream)>;

    virtual ~TFiler();

    // A value under Name: ReadData reads it (a property only read has no
    // WriteData), WriteData writes it when HasData.
    virtual void DefineProperty(std::string_view Name, const TReaderProc& ReadData, const TWriterProc& WriteData,
                                bool HasData) = 0;
    // Binary data under Name, read from or written to a memory stream.
    virtual void DefineBinaryProperty(std::string_view Name, const TStreamProc& ReadData,
                                      const TStreamProc& WriteData, bool HasData) = 0;

    TComponent* Root() const { return FRoot; }

protected:
    TComponent* FRoot = nullptr;
};

class TReader;
using TReaderError = TMethod<void(TReader* Reader, const std::string& Message, bool& Handled)>;
// Address is set to the handler found (its object the root); Error, true on
// entry when the root publishes no method of that name, raises when left true.
using TFindMethodEvent =
    TMethod<void(TReader* Reader, const std::string& MethodName, TMethodBase& Address, bool& Error)>;
using TCreateComponentEvent = TMethod<void(TReader* Reader, TClass ComponentClass, TComponent*& Component)>;
using TFindComponentClassEvent = TMethod<void(TReader* Reader, const std::string& ClassName, TClass& ComponentClass)>;

// Reads the binary notation from a stream's position. The reader takes the
// stream's remaining bytes at once and puts the stream's position just after
// what it read when it is destroyed.
class TReader : public TFiler
{
public:
    explicit TReader(TStream& Stream);
    ~TReader() override;
    TReader(const TReader&) = delete;
    TReader& operator=(const TReader&) = delete;

    // Reads the signature and one component tree into Root, or into a new
    // component of the stream's class when Root is nullptr; every component
    // read gets Loaded() at the end. Returns the root.
    TComponent* ReadRootComponent(TComponent* Root);
    // Reads one component (after the signature), created with Owner() unless
    // Component is given. A failure goes to Error(); when handled the
    // component is skipped whole and nullptr returned.
    TComponent* ReadComponent(TComponent* Component);
    // Reads a component's properties and children (TComponent::ReadState).
    void ReadData(TComponent* Instance);
    void ReadSignature();

    // Values.
    TValueType NextValue();
    TValueType ReadValue();
    bool EndOfList();
    void ReadListBegin();
    void ReadListEnd();
    std::int32_t ReadInteger();
    std::int64_t ReadInt64();
    double ReadFloat();
    float ReadSingle();
    Currency ReadCurrency();
    double ReadDate();
    bool ReadBoolean();
    std::string ReadString();
    std::string ReadIdent();
    Variant ReadVariant();
    // The bytes of a vaBinary value.
    std::string ReadBinary();
    // Consumes the next value whole, whatever its kind.
    void SkipValue();

    // Reads one "name = value" into Instance (dotted names reach nested objects).
    void ReadProperty(TPersistent* Instance);
    void ReadCollection(TCollection* Collection);

    void DefineProperty(std::string_view Name, const TReaderProc& ReadData, const TWriterProc& WriteData,
                        bool HasData) override;
    void DefineBinaryProperty(std::string_view Name, const TStreamProc& ReadData, const TStreamProc& WriteData,
                              bool HasData) override;

    // Told of every error while reading a property or a component; answering
    // true carries on after it. The default asks OnError (false without it).
    virtual bool Error(const std::string& Message);

    TComponent* Owner() const { return FOwner; }
    void SetOwner(TComponent* Value) { FOwner = Value; }
    TComponent* Parent() const { return FParent; }
    void SetParent(TComponent* Value) { FParent = Value; }

    TReaderError OnError;
    TFindMethodEvent OnFindMethod;
    TCreateComponentEvent OnCreateComponent;
    TFindComponentClassEvent OnFindComponentClass;

private:
    struct TFixup
    {
        TComponent* Component;  // the component being read when it was met
        TPersistent* Instance;
        const TPropInfo* Prop;
        std::string Name;
    };

    std::string ReadStr();
    [[noreturn]] void PropValueError();
    void ReadPropValue(TPersistent* Instance, const TPropInfo& Prop);
    bool ReadStringsProperty(TObject* Target, std::string_view Name);
    TClass FindComponentClass(const std::string& ClassName);
    TMethodBase FindMethod(const std::string& Name);
    void SkipSetBody();
    void SkipCollectionBody();
    void SkipComponent();
    void DropFailed(std::size_t LoadedMark, TComponent* Failed);
    void ResolveFixups();
    void CallLoaded();

    TStream& FStream;
    std::int64_t FStart;
    std::string FData;
    TFormValueReader FValues;  // over FData
    int FDepth = 0;
    TComponent* FOwner = nullptr;
    TComponent* FParent = nullptr;
    TComponent* FCurrent = nullptr;
    std::string FPropName;  // the name DefineProperties is asked about; empty once handled
    std::vector<TComponent*> FLoaded;
    std::vector<TFixup> FFixups;
};

// Writes the binary notation at a stream's position.
class TWriter : public TFiler
{
public:
    explicit TWriter(TStream& Stream);
    // Flushes what is left; a failure there is lost, so callers that write
    // values themselves call FlushBuffer first.
    ~TWriter() override;
    TWriter(const TWriter&) = delete;
    TWriter& operator=(const TWriter&) = delete;

    // The signature and the tree of Root: each component's properties whose
    // stored test passes and that differ from their defaults, its own data
    // (DefineProperties) and its children (GetChildren).
    void WriteRootComponent(TComponent* Root);
    void WriteComponent(TComponent* Component);
    void WriteData(TComponent* Instance);
    void WriteSignature();
    void WriteProperties(TPersistent* Instance);
    void FlushBuffer();

    void WriteValue(TValueType Value);
    void WriteListBegin();
    void WriteListEnd();
    void WriteInteger(std::int64_t Value);
    void WriteFloat(double Value);
    void WriteDouble(double Value);
    void WriteSingle(float Value);
    void WriteCurrency(Currency Value);
    void WriteDate(double Value);
    void WriteBoolean(bool Value);
    void WriteString(std::string_view Value);
    // An identifier; False, True, nil and Null become their own tags.
    void WriteIdent(std::string_view Ident);
    void WriteSet(const TTypeInfo& SetType, std::uint64_t Value);
    void WriteBinary(std::string_view Bytes);
    void WriteVariant(const Variant& Value);
    void WriteCollection(TCollection* Collection);

    void DefineProperty(std::string_view Name, const TReaderProc& ReadData, const TWriterProc& WriteData,
                        bool HasData) override;
    void DefineBinaryProperty(std::string_view Name, const TStreamProc& ReadData, const TStreamProc& WriteData,
                              bool HasData) override;

private:
    void WriteStr(std::string_view S);
    void WriteRaw(const void* Data, std::size_t Count);
    void WritePropName(std::string_view Name);
    void WriteProperty(TPersistent* Instance, const TPropInfo& Prop);
    void WriteStrings(const TStrings& Strings);

    TStream& FStream;
    std::string FBuffer;
    std::string FPropPath;
};

// The text notation from the binary notation at Input's position, and back.
// The text is UTF-8 (characters above 127 are written as #n escapes, so the
// text written is ASCII). A text that does not parse raises EParserError.
void ObjectBinaryToText(TStream& Input, TStream& Output);
void ObjectTextToBinary(TStream& Input, TStream& Output);
std::string ObjectBinaryToText(std::string_view Binary);
std::string ObjectTextToBinary(std::string_view Text);

// A component tree in the binary notation at a stream's position.
TComponent* ReadComponent(TStream& Stream, TComponent* Instance);
void WriteComponent(TStream& Stream, TComponent* Instance);

// The resource form: a 16-bit resource header (FF 0A 00, the name in upper
// case ending with a zero byte, flags 0x1030, the data size) and the binary
// notation. ReadResHeader raises EInvalidImage "Invalid stream format" for
// any other header.
void ReadResHeader(TStream& Stream);
void WriteResourceHeader(TStream& Stream, std::string_view ResName, std::int64_t& FixupInfo);
void FixupResourceHeader(TStream& Stream, std::int64_t FixupInfo);
TComponent* ReadComponentRes(TStream& Stream, TComponent* Instance);
void WriteComponentRes(TStream& Stream, std::string_view ResName, TComponent* Instance);
TComponent* ReadComponentResFile(std::string_view FileName, TComponent* Instance);
// Written under the instance's class name.
void WriteComponentResFile(std::string_view FileName, TComponent* Instance);

#pragma once

// Tolerant reading of stored forms: from start-up on, every stored form read
// in the process skips a property its object lacks, value and all; a memory
// stream that reads a component tree with a reader that reports every error
// and carries on, substituting or replacing classes by name; and a small
// registry of named stream converters.

#include "streams.h"

#include "uq7cst.h"

#include "classes.h"
#include "storedforms.h"
#include "units.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TEncoding;

class TSubstitutionClass : public TObject
{
public:
    TSubstitutionClass(TClass iold, TClass inew) : old(iold), new_(inew) {}
    TClass old;
    TClass new_;
};

// Substitutions by class object.
class TSubstitutionClasses : public TObject
{
public:
    TSubstitutionClass* Find(TClass old) const;
    void Add(TClass old, TClass new_);
    void Clear() { FItems.clear(); }
    int Count() const { return static_cast<int>(FItems.size()); }

private:
    std::vector<std::unique_ptr<TSubstitutionClass>> FItems;
};

class TReplacementClass : public TObject
{
public:
    TReplacementClass(std::string_view iold, TClass inew) : old(iold), new_(inew) {}
    std::string old;
    TClass new_;
};

// Replacements by the class name a stream writes, ASCII case ignored.
class TReplacementClasses : public TObject
{
public:
    TReplacementClass* Find(std::string_view old) const;
    void Add(std::string_view old, TClass new_);
    void Clear() { FItems.clear(); }
    int Count() const { return static_cast<int>(FItems.size()); }

private:
    std::vector<std::unique_ptr<TReplacementClass>> FItems;
};

// Answers every error as handled after telling OnError; creates the
// substitutes and the replacements of the two process-wide lists.
class TReaderAcceptError : public TReader
{
public:
    // BufSize has no meaning here: the reader takes the stream's remaining
    // bytes at once.
    TReaderAcceptError(TStream& Stream, int BufSize);

    bool Error(const std::string& Message) override;
    virtual void DoCreateComponent(TReader* Reader, TClass ComponentClass, TComponent*& Component);
    virtual void DoFindComponentClass(TReader* Reader, const std::string& ClassName, TClass& ComponentClass);
    virtual void DoFindMethod(TReader* Reader, const std::string& MethodName, TMethodBase& Address, bool& Error);

    TOnMessage OnError;
};

// Lets a handler name that the root lacks leave its event unassigned.
class TFindMethod : public TObject
{
public:
    void OnFindMethod(TReader* Reader, const std::string& MethodName, TMethodBase& Address, bool& Error);
};

class TReaderMemoryStream : public TMemoryStream
{
public:
    // The component tree at the stream's position, into Instance (or a new
    // root); without OnFindMethod, unknown handler names are ignored.
    TComponent* ReadComponent(TComponent* Instance, const TFindMethodEvent& OnFindMethod = {});
    // The same, after a resource header when the stream starts with FF 0A.
    TComponent* ReadComponentRes(TComponent* Instance, const TFindMethodEvent& OnFindMethod = {});
    std::string ReadString(std::int64_t ASize, const TEncoding* AEncoding = nullptr);
    void WriteString(std::string_view AStr, const TEncoding* AEncoding = nullptr);
    void LoadFromFileRetry(std::string_view iFileName);
    void SaveToFileRetry(std::string_view iFileName);
};

class TCustomStreamConverter : public TComponent
{
public:
    using TComponent::TComponent;
    // Output, owned by the caller, is replaced by the converted stream.
    virtual bool Convert(TStream* Input, std::unique_ptr<TReaderMemoryStream>& Output) = 0;
};

class TStreamCopyConverter : public TCustomStreamConverter
{
public:
    using TCustomStreamConverter::TCustomStreamConverter;
    // Inside a registry, only while the registry's CanConvert; then a copy of
    // all of Input; a missing Input raises Exception
    // "TStreamCopyConverter error: Input or Output not assigned".
    bool Convert(TStream* Input, std::unique_ptr<TReaderMemoryStream>& Output) override;
};

// Converters by name, owned as child components; "CopyConverter" is made
// and registered first.
class TStreamConverters : public TComponent
{
public:
    explicit TStreamConverters(TComponent* AOwner);

    // Raises Exception "Register converter error : Converter name is null"
    // for nullptr or an unnamed converter.
    void RegisterConverter(TCustomStreamConverter* aConverter);
    void UnregisterConverter(std::string_view ConverterName);
    TCustomStreamConverter* GetConverter(std::string_view aConverterName) const;
    TCustomStreamConverter* Converter(std::string_view Name) const { return GetConverter(Name); }

    const std::string& DefaultConverter() const { return FDefaultConverter; }
    // Raises Exception "Converter %s not found" for a name without converter.
    void SetDefaultConverter(std::string_view Value);
    bool CanConvert() const { return FCanConvert; }
    void SetCanConvert(bool Value) { FCanConvert = Value; }

private:
    std::string FDefaultConverter;
    bool FCanConvert = false;
};

extern TStreamConverters* GlbStreamConverters;
extern TSubstitutionClasses* GlbSubstitutionClasses;
extern TReplacementClasses* GlbReplacementClasses;

// Adds or overwrites a replacement of GlbReplacementClasses.
void AddReplacementClass(std::string_view old, TClass new_);

// Makes every stored-form reader skip unknown properties (for good), then
// makes the converters and the two class lists.
extern const TUnit UnitUq7Reader;

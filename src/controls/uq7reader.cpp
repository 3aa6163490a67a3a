/*
 * Loads component trees from memory streams and carries on past read errors. ReadComponentRes
 * consumes an optional header and hands over to ReadComponent, which builds a TReaderAcceptError
 * for that one read and wires its events. Those events look up substitute classes in two
 * process-wide lists. InitializeUq7Reader makes the lists and the converter registry,
 * FinalizeUq7Reader deletes them, and the lookups treat a null list as an empty one.
 */
#include "uq7reader.h"

#include "ustrhlp.h"

#include "format.h"
#include "sysutils.h"
#include "ustring.h"

#include <utility>

TStreamConverters* GlbStreamConverters = nullptr;
TSubstitutionClasses* GlbSubstitutionClasses = nullptr;
TReplacementClasses* GlbReplacementClasses = nullptr;

TSubstitutionClass* TSubstitutionClasses::Find(TClass old) const
{
    // Compares class objects by identity, so a class derived from old finds nothing.
    for (const auto& Item : FItems)
        if (Item->old == old)
            return Item.get();
    return nullptr;
}

void TSubstitutionClasses::Add(TClass old, TClass new_)
{
    // A second Add for the same class changes the entry in place, which keeps one entry per class
    // and leaves pointers from Find valid.
    if (TSubstitutionClass* Item = Find(old)) {
        Item->new_ = new_;
        return;
    }
    FItems.push_back(std::make_unique<TSubstitutionClass>(old, new_));
}

TReplacementClass* TReplacementClasses::Find(std::string_view old) const
{
    for (const auto& Item : FItems)
        if (SameText(Item->old, old))
            return Item.get();
    return nullptr;
}

void TReplacementClasses::Add(std::string_view old, TClass new_)
{
    if (TReplacementClass* Item = Find(old)) {
        Item->new_ = new_;
        return;
    }
    FItems.push_back(std::make_unique<TReplacementClass>(old, new_));
}

void AddReplacementClass(std::string_view old, TClass new_)
{
    // Without the list, before start-up or after shutdown of the unit, the call does nothing.
    if (GlbReplacementClasses)
        GlbReplacementClasses->Add(old, new_);
}

// ---------------------------------------------------------------------------

TReaderAcceptError::TReaderAcceptError(TStream& Stream, int) : TReader(Stream)
{
    // OnCreateComponent is not set here; ReadComponent sets it and also replaces OnFindMethod.
    OnFindComponentClass = TFindComponentClassEvent(this, &TReaderAcceptError::DoFindComponentClass);
    OnFindMethod = TFindMethodEvent(this, &TReaderAcceptError::DoFindMethod);
}

bool TReaderAcceptError::Error(const std::string& Message)
{
    if (OnError)
        OnError(Message);
    return true;
}

void TReaderAcceptError::DoCreateComponent(TReader* Reader, TClass ComponentClass, TComponent*& Component)
{
    const TSubstitutionClass* Item = GlbSubstitutionClasses ? GlbSubstitutionClasses->Find(ComponentClass) : nullptr;
    if (!Item)
        return;
    Component = dynamic_cast<TComponent*>(Item->new_->CreateInstance(Reader->Owner()));
}

void TReaderAcceptError::DoFindComponentClass(TReader*, const std::string& ClassName, TClass& ComponentClass)
{
    if (const TReplacementClass* Item = GlbReplacementClasses ? GlbReplacementClasses->Find(ClassName) : nullptr)
        ComponentClass = Item->new_;
}

void TReaderAcceptError::DoFindMethod(TReader*, const std::string&, TMethodBase&, bool&) {}

void TFindMethod::OnFindMethod(TReader*, const std::string&, TMethodBase&, bool& Error)
{
    Error = false;
}

// ---------------------------------------------------------------------------

TComponent* TReaderMemoryStream::ReadComponent(TComponent* Instance, const TFindMethodEvent& OnFindMethod)
{
    // The event refers to Ignorer, so it is declared before Reader and outlives it.
    TFindMethod Ignorer;
    TReaderAcceptError Reader(*this, 32768);
    Reader.OnFindMethod = OnFindMethod ? OnFindMethod : TFindMethodEvent(&Ignorer, &TFindMethod::OnFindMethod);
    Reader.OnCreateComponent = TCreateComponentEvent(&Reader, &TReaderAcceptError::DoCreateComponent);
    return Reader.ReadRootComponent(Instance);
}

TComponent* TReaderMemoryStream::ReadComponentRes(TComponent* Instance, const TFindMethodEvent& OnFindMethod)
{
    // The two bytes are read at the current position; the rewind to 0 then lets the header or the
    // tree be read from its first byte. With fewer than two bytes Got stays below 2 and no header
    // is expected.
    unsigned char Start[2] = {0, 0};
    const std::int64_t Got = Read(Start, 2);
    SetPosition(0);
    if (Got == 2 && Start[0] == 0xFF && Start[1] == 0x0A)
        ReadResHeader(*this);
    return ReadComponent(Instance, OnFindMethod);
}

std::string TReaderMemoryStream::ReadString(std::int64_t ASize, const TEncoding* AEncoding)
{
    return StreamReadString(*this, ASize, AEncoding);
}

void TReaderMemoryStream::WriteString(std::string_view AStr, const TEncoding* AEncoding)
{
    StreamWriteString(*this, AStr, AEncoding);
}

void TReaderMemoryStream::LoadFromFileRetry(std::string_view iFileName)
{
    ::LoadFromFileRetry(*this, iFileName);
}

void TReaderMemoryStream::SaveToFileRetry(std::string_view iFileName)
{
    ::SaveToFileRetry(*this, iFileName);
}

// ---------------------------------------------------------------------------

bool TStreamCopyConverter::Convert(TStream* Input, std::unique_ptr<TReaderMemoryStream>& Output)
{
    // A converter owned by a registry obeys CanConvert, which starts as false; one without a
    // registry may always convert. This test comes first, so a missing Input raises nothing while
    // conversion is off.
    const auto* Registry = dynamic_cast<const TStreamConverters*>(Owner());
    const bool Answer = Registry ? Registry->CanConvert() : true;
    if (!Answer)
        return false;
    if (!Input)
        throw Exception("TStreamCopyConverter error: Input or Output not assigned");
    // Output is replaced only once the copy is complete, so an exception on the way leaves the
    // caller's old stream in place.
    auto Copy = std::make_unique<TReaderMemoryStream>();
    Input->SetPosition(0);
    Copy->CopyFrom(*Input, Input->Size());
    Copy->SetPosition(0);
    Output = std::move(Copy);
    return true;
}

TStreamConverters::TStreamConverters(TComponent* AOwner) : TComponent(AOwner)
{
    // The name has to be set first, as RegisterConverter rejects an unnamed converter. Being the
    // first one registered, it also becomes the default.
    auto* Copy = new TStreamCopyConverter(nullptr);
    Copy->SetName("CopyConverter");
    RegisterConverter(Copy);
    FCanConvert = false;
}

void TStreamConverters::RegisterConverter(TCustomStreamConverter* aConverter)
{
    if (!aConverter || aConverter->Name().empty())
        throw Exception("Register converter error : Converter name is null");
    // A converter owned elsewhere leaves its old owner before it is inserted here, so it never has
    // two owners.
    if (aConverter->Owner() != this) {
        if (aConverter->Owner())
            aConverter->Owner()->RemoveComponent(aConverter);
        InsertComponent(aConverter);
    }
    if (FDefaultConverter.empty())
        FDefaultConverter = aConverter->Name();
}

void TStreamConverters::UnregisterConverter(std::string_view ConverterName)
{
    // An unknown name gives nullptr, and deleting that does nothing.
    delete GetConverter(ConverterName);
}

TCustomStreamConverter* TStreamConverters::GetConverter(std::string_view aConverterName) const
{
    return dynamic_cast<TCustomStreamConverter*>(FindComponent(aConverterName));
}

void TStreamConverters::SetDefaultConverter(std::string_view Value)
{
    // Checked before the assignment, so a rejected name leaves the default as it was.
    if (!GetConverter(Value))
        throw Exception(Format("Converter %s not found", {std::string(Value)}));
    FDefaultConverter = Value;
}

namespace {

void InitializeUq7Reader()
{
    // The only required effect of the start-up patch, and it holds for good.
    SetSkipUnknownProperties(true);
    GlbStreamConverters = new TStreamConverters(nullptr);
    GlbSubstitutionClasses = new TSubstitutionClasses;
    GlbReplacementClasses = new TReplacementClasses;
}

void FinalizeUq7Reader()
{
    // The global is cleared before the object is deleted, so code run by a destructor already sees
    // nullptr.
    delete std::exchange(GlbStreamConverters, nullptr);
    delete std::exchange(GlbSubstitutionClasses, nullptr);
    delete std::exchange(GlbReplacementClasses, nullptr);
}

} // namespace

const TUnit UnitUq7Reader = {"uq7reader", &InitializeUq7Reader, &FinalizeUq7Reader};

/*
 * Converts two record types to and from a parameter stream and fills a list from a reply holding
 * either type. ReadAutoMessages and ReadAutoTasks both run ReadAutoList, which builds each record
 * with its stream constructor, charges its MemoryBytes to a budget, then adds it to the list. The
 * values are read by position alone, so a constructor and its Write must keep the same order and
 * types. A text field added to a record must also join its MemoryBytes, or the budget undercounts
 * it.
 */
#include "automaterecords.h"
#include "utranslate.h"

#include "ipc_streamutils.h"

#include <initializer_list>
#include <memory>

#include "format.h"
#include "replybudget.h"
#include "lists.h"
#include "typinfo.h"

// constinit rejects an initializer that would have to run at start-up, so both class infos are
// ready before any dynamic initialization.
constinit const TClassInfo TautoMessage::ClassInfo =
    MakeClassInfo<TautoMessage>("TautoMessage", &TObject::ClassInfo);
constinit const TClassInfo TautoExecuteParameters::ClassInfo =
    MakeClassInfo<TautoExecuteParameters>("TautoExecuteParameters", &TObject::ClassInfo);

// ---------------------------------------------------------------- message
TautoMessage::TautoMessage(TParamStream& pin)
{
    fDateTime = pin.ReadDateTime();
    flevel = pin.ReadInteger();
    fSender = pin.ReadString();
    fMessage = pin.ReadString();
}

TautoMessage::TautoMessage(const TObject* Sender, std::int32_t iLevel, std::string_view iMsg)
    : fDateTime(Now()), flevel(iLevel), fMessage(iMsg)
{
    if (Sender)
        fSender = Format("%s.%p", {Sender->ClassName(), static_cast<const void*>(Sender)});
}

void TautoMessage::Write(TParamStream& pout) const
{
    pout.WriteDateTime(fDateTime);
    pout.WriteInteger(flevel);
    pout.WriteString(fSender);
    pout.WriteString(fMessage);
}

std::string TautoMessage::sLevel() const
{
    // The level is read from the stream unchecked, so other values still need a text: 7 gives "7".
    switch (flevel) {
    case 0: return "Normal";
    case 1: return "Error";
    case 2: return "Warning";
    case 3: return "Debug";
    default: return std::to_string(flevel);
    }
}

// ------------------------------------------------------------------- task
TautoExecuteParameters::TautoExecuteParameters(TParamStream& pin)
{
    // Wire order differs from the order the fields are declared in. Assignments in the body run as
    // written; member initializers would run in declaration order and mix up the values.
    FTaskCaption = pin.ReadString();
    FTaskName = pin.ReadString();
    FSocietyName = pin.ReadString();
    FUser = pin.ReadString();
    FLastExecution = pin.ReadDateTime();
    FParams = pin.ReadString();
    FDatabaseUrl = pin.ReadString();
    FAutomateLineOID = pin.ReadString();
    fShareSocietyName = pin.ReadString();
    FAuthDirectory = pin.ReadString();
    FGroupName = pin.ReadString();
    foiddbmGroupOfObjects = pin.ReadString();
    fPublishingPath = pin.ReadString();
    fShareMode = pin.ReadInteger();
    fOrganizatioNName = pin.ReadString();
}

void TautoExecuteParameters::Write(TParamStream& pout) const
{
    // FMessage is left out, so a task written and read back has an empty one.
    pout.WriteString(FTaskCaption);
    pout.WriteString(FTaskName);
    pout.WriteString(FSocietyName);
    pout.WriteString(FUser);
    pout.WriteDateTime(FLastExecution);
    pout.WriteString(FParams);
    pout.WriteString(FDatabaseUrl);
    pout.WriteString(FAutomateLineOID);
    pout.WriteString(fShareSocietyName);
    pout.WriteString(FAuthDirectory);
    pout.WriteString(FGroupName);
    pout.WriteString(foiddbmGroupOfObjects);
    pout.WriteString(fPublishingPath);
    pout.WriteInteger(fShareMode);
    pout.WriteString(fOrganizatioNName);
}

// ------------------------------------------------------------------ lists
namespace {

template <class TRecord>
void ReadAutoList(TParamStream& pin, TObjectList& List)
{
    TReplyBudget Budget;
    // With a count of 2 and three records sent, two are added, then the check after the loop
    // raises.
    const std::uint32_t Count = pin.ReadCardinal();
    for (std::uint32_t I = 0; I < Count; ++I) {
        auto Record = std::make_unique<TRecord>(pin);
        // Charged before it is added: the record that passes the budget is freed by its unique_ptr
        // and never enters List. The pointer size stands for its slot there.
        Budget.Charge(Record->MemoryBytes() + static_cast<std::int64_t>(sizeof(TObject*)));
        List.Add(Record.get());
        // Released only once Add has returned; if Add throws, Record still frees the object.
        Record.release();
    }
    // The list is the reply's last value: bytes past its records are records
    // its count left out, which would be dropped unseen.
    if (const std::int64_t Left = pin.Size() - pin.Position(); Left > 0)
        throw Exception(
            Format(TranslateString("La réponse contient %d octets après ses %d enregistrements."), {Left, Count}));
}

// Takes pointers because an initializer list of strings would copy every text just to measure it.
std::int64_t TextsBytes(std::initializer_list<const std::string*> Texts)
{
    std::int64_t Bytes = 0;
    for (const std::string* Text : Texts)
        Bytes += TReplyBudget::TextBytes(Text->size());
    return Bytes;
}

} // namespace

void ReadAutoMessages(TParamStream& pin, TObjectList& List) { ReadAutoList<TautoMessage>(pin, List); }

void ReadAutoTasks(TParamStream& pin, TObjectList& List) { ReadAutoList<TautoExecuteParameters>(pin, List); }

std::int64_t TautoMessage::MemoryBytes() const
{
    return static_cast<std::int64_t>(sizeof(*this)) + TReplyBudget::HeapHeader + TextsBytes({&fSender, &fMessage});
}

std::int64_t TautoExecuteParameters::MemoryBytes() const
{
    // sizeof already covers the string objects themselves; TextsBytes adds the amount charged for
    // their lengths.
    return static_cast<std::int64_t>(sizeof(*this)) + TReplyBudget::HeapHeader +
           TextsBytes({&FAutomateLineOID, &FUser, &FSocietyName, &FTaskCaption, &FTaskName, &FDatabaseUrl, &FMessage,
                       &FParams, &fShareSocietyName, &FGroupName, &FAuthDirectory, &foiddbmGroupOfObjects,
                       &fPublishingPath, &fOrganizatioNName});
}

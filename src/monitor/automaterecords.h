#pragma once

// The two records of the automation service's list replies: a message the
// automation server logged and a task it schedules, each read from and
// written to a parameter stream in the service's wire order. Every value
// is read with the stream's own checks, so a reply cut short or a count
// larger than what remains raises the stream's read error.

#include <cstdint>
#include <string>
#include <string_view>

#include "datetime.h"
#include "object.h"

class TObjectList;
class TParamStream;

class TautoMessage : public TObject
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    // Reads date-time, level, sender and text at the stream's position.
    explicit TautoMessage(TParamStream& pin);
    // A local message: the sender is "%s.%p" of Sender's class and address
    // (empty without one), the time now.
    TautoMessage(const TObject* Sender, std::int32_t iLevel, std::string_view iMsg);

    void Write(TParamStream& pout) const;

    TDateTime aDateTime() const { return fDateTime; }
    std::int32_t aLevel() const { return flevel; }
    const std::string& aSender() const { return fSender; }
    const std::string& aMessage() const { return fMessage; }
    // "Normal", "Error", "Warning", "Debug", else the level in decimal.
    std::string sLevel() const;
    // What the record takes in memory, its texts included.
    std::int64_t MemoryBytes() const;

private:
    TDateTime fDateTime = 0;
    std::int32_t flevel = 0;
    std::string fSender;
    std::string fMessage;
};

class TautoExecuteParameters : public TObject
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    TautoExecuteParameters() = default;
    // Reads the 15 values of a task in wire order; aMessage is not on the wire.
    explicit TautoExecuteParameters(TParamStream& pin);

    void Write(TParamStream& pout) const;

    const std::string& AutomateLineOID() const { return FAutomateLineOID; }
    TDateTime LastExecution() const { return FLastExecution; }
    const std::string& User() const { return FUser; }
    const std::string& SocietyName() const { return FSocietyName; }
    const std::string& TaskCaption() const { return FTaskCaption; }
    const std::string& TaskName() const { return FTaskName; }
    const std::string& DatabaseUrl() const { return FDatabaseUrl; }
    const std::string& aMessage() const { return FMessage; }
    void SetaMessage(std::string_view Value) { FMessage = Value; }
    const std::string& Params() const { return FParams; }
    const std::string& ShareSocietyName() const { return fShareSocietyName; }
    const std::string& GroupName() const { return FGroupName; }
    const std::string& AuthDirectory() const { return FAuthDirectory; }
    const std::string& oiddbmGroupOfObjects() const { return foiddbmGroupOfObjects; }
    const std::string& PublishingPath() const { return fPublishingPath; }
    std::int32_t ShareMode() const { return fShareMode; }
    const std::string& OrganizationName() const { return fOrganizatioNName; }
    // What the record takes in memory, its texts included.
    std::int64_t MemoryBytes() const;

private:
    std::string FAutomateLineOID;
    TDateTime FLastExecution = 0;
    std::string FUser;
    std::string FSocietyName;
    std::string FTaskCaption;
    std::string FTaskName;
    std::string FDatabaseUrl;
    std::string FMessage;
    std::string FParams;
    std::string fShareSocietyName;
    std::string FGroupName;
    std::string FAuthDirectory;
    std::string foiddbmGroupOfObjects;
    std::string fPublishingPath;
    std::int32_t fShareMode = 0;
    std::string fOrganizatioNName;
};

// A list reply after its result code: an unsigned 32-bit count, then that
// many records, each appended to List as soon as it is read, so that a reply
// ending early raises with the records before it kept. The count comes from
// the peer and sizes nothing in advance. A list whose records would take
// more memory than the reply budget (replybudget.h) raises EReplyOverBudget
// as soon as it passes it. The list ends the reply: bytes after its last
// record (a count below the records sent) raise Exception.
void ReadAutoMessages(TParamStream& pin, TObjectList& List);
void ReadAutoTasks(TParamStream& pin, TObjectList& List);

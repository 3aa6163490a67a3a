#pragma once

// A mail back-end for tests: records each send, optionally reads the
// attached files while it is called, and answers as it is told. The mail
// manager owns it once registered; MailTestSupport clears them after a test.

#include "sysmail.h"

#include "sysutils.h"
#include "typinfo.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

struct TMailSend
{
    std::string To, CC, From, Subject, Body, References;
    TMailSupportFeatures Options;
    std::vector<std::string> FileNames;
    // The content of each attached file that existed during the call.
    std::vector<std::string> FileContents;
};

class TRecordingMailSupport : public TMailSupport
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TRecordingMailSupport(TMailSupportFeatures AFeatures) : FFeatures(AFeatures) {}

    TMailSupportFeatures Features() override { return FFeatures; }
    bool SendMailTo(std::string_view To, std::string_view CC, std::string_view From, std::string_view Subject,
                    std::string_view Body, std::string_view References, std::string& oMsg,
                    TMailSupportFeatures iOptions, TMailAttachementList* lsFilesAttach) override
    {
        TMailSend Send{std::string(To), std::string(CC), std::string(From), std::string(Subject),
                       std::string(Body), std::string(References), iOptions, {}, {}};
        for (int I = 0; lsFilesAttach && I < lsFilesAttach->Count(); ++I) {
            const std::string& Name = lsFilesAttach->getItem(I)->FileName();
            Send.FileNames.push_back(Name);
            std::ifstream File(Name, std::ios::binary);
            if (File)
                Send.FileContents.emplace_back(std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>());
        }
        Sends.push_back(std::move(Send));
        if (Raise)
            throw Exception("back-end down");
        oMsg = Message;
        return Result;
    }

    std::vector<TMailSend> Sends;
    bool Result = true;
    bool Raise = false;
    std::string Message;

private:
    TMailSupportFeatures FFeatures;
};

inline constinit const TClassInfo TRecordingMailSupport::ClassInfo =
    MakeClassInfo<TRecordingMailSupport>("TRecordingMailSupport", &TObject::ClassInfo);

// Registers back-ends with GlbMailManager and drops them after the test.
class MailTestSupport
{
public:
    MailTestSupport() = default;
    ~MailTestSupport() { GlbMailManager->Clear(); }
    MailTestSupport(const MailTestSupport&) = delete;
    MailTestSupport& operator=(const MailTestSupport&) = delete;

    TRecordingMailSupport* Add(TMailSupportFeatures Features)
    {
        auto* Support = new TRecordingMailSupport(Features);
        GlbMailManager->RegisterMailSupport(Support);
        return Support;
    }
};

/*
 * Tests the URL manager, the helpers that take form URLs apart and build them, and the parameter
 * object that travels with a URL. A frm or ToMenu URL whose path starts with a number becomes a
 * user message, offset by 2124 for frm and unchanged for ToMenu; other URLs go to the URL
 * handlers. The two recorders register on construction and unregister on destruction, so their
 * scope decides what can answer. Parameter objects start with one reference, which the test that
 * creates them releases.
 */
#include "uq7url.h"

#include "settingstest.h"
#include "uq7glbtest.h"
#include "uq7umess.h"

#include "ucontnrs.h"
#include "uq7cst.h"

#include "sysutils.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace {

// Records the user messages it runs, with a copy of their parameters.
class TUMessRecorder : public TUMESSHandler
{
public:
    // Accepting every number means that a message the URL manager runs shows up in Numbers, so an
    // empty list shows that none was run.
    bool isSupportedUMess(std::int32_t) override { return true; }
    std::intptr_t Execute(std::int32_t iUMess, TExecUMessParams* iParams) override
    {
        Numbers.push_back(iUMess);
        HadParams.push_back(iParams != nullptr);
        if (iParams) {
            Parameters = iParams->epParameters;
            FileName = iParams->epFileName;
        }
        return Result;
    }

    std::vector<std::int32_t> Numbers;
    std::vector<bool> HadParams;
    std::string Parameters;
    std::string FileName;
    std::intptr_t Result = 0;
};

// Accepts the URLs of one scheme and records them.
class TURLRecorder : public TURLHandler
{
public:
    explicit TURLRecorder(std::string Scheme) : FScheme(std::move(Scheme)) {}
    bool isSupportedURL(std::string_view iURL) override { return URLScheme(iURL) == FScheme; }
    std::intptr_t Execute(std::string_view iURL, TExecURLParams* iParams) override
    {
        URLs.emplace_back(iURL);
        if (iParams)
            Options.push_back(iParams->epFormOptions.ToInt());
        return Result;
    }

    std::vector<std::string> URLs;
    std::vector<std::uint64_t> Options;
    std::intptr_t Result = 0;

private:
    std::string FScheme;
};

TEST(URLPieces, Table)
{
    const struct { std::string_view URL, Scheme, Path; std::int32_t Index; } Cases[] = {
        {"frm://12/abc/", "frm", "12/abc/", 12},
        {"FRM://12", "FRM", "12", 12},
        {"ToMenu://2134", "ToMenu", "2134", 2134},
        {"frm://Client/42/", "frm", "Client/42/", -1},
        {"frm:xy7", "frm", "7", 7},
        {"frm:", "frm", "", -1},
        {"frm:/", "frm", "", -1},
        {"no scheme", "", "", -1},
        {"", "", "", -1},
        {"a:b:c//d", "a", "c//d", -1},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.URL);
        EXPECT_EQ(URLScheme(C.URL), C.Scheme);
        EXPECT_EQ(URLPath(C.URL), C.Path);
        EXPECT_EQ(FormURLActionIndex(C.URL), C.Index);
    }
}

TEST_F(SessionTest, NumberedFormsRunUserMessages)
{
    // 2134 is a restricted command, so this thread needs a user; one without roles may run it.
    GlbUserContexts->Add(81);
    TUMessRecorder Recorder;
    Recorder.Result = 5;
    EXPECT_EQ(GlbURLManager->Execute("frm://12/abc/", nullptr), 5);
    EXPECT_EQ(GlbURLManager->Execute("FRM://12", nullptr), 5);
    EXPECT_EQ(GlbURLManager->Execute("ToMenu://2134", nullptr), 5);
    // The frm scheme works in either case and adds 2124, so 12 becomes 2136; ToMenu passes 2134 on
    // as it stands.
    EXPECT_EQ(Recorder.Numbers, (std::vector<std::int32_t>{2136, 2136, 2134}));
    EXPECT_EQ(Recorder.HadParams, (std::vector<bool>{false, false, false}));
}

TEST_F(SessionTest, NumbersWhoseMessageLiesBeyond32BitsRunNothing)
{
    GlbUserContexts->Add(81);
    TUMessRecorder Recorder;
    Recorder.Result = 5;
    // The sum must fit in 32 bits: 2147481523 + 2124 = 2147483647 still runs, and one more gives
    // -1 without reaching the recorder. At the low end, -2147483648 + 2124 = -2147481524 fits and
    // runs.
    const struct { std::string_view URL; std::intptr_t Result; } Cases[] = {
        {"frm://2147481523/", 5},  // the last number whose message fits
        {"frm://2147481524/", -1},
        {"frm://2147483647/", -1},
        {"frm://-2147483648/", 5},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.URL);
        TExecURLParams* Params = new TExecURLParams;
        EXPECT_EQ(GlbURLManager->Execute(C.URL, Params), C.Result);
        Params->_Release();
    }
    EXPECT_EQ(Recorder.Numbers, (std::vector<std::int32_t>{INT32_MAX, -2147483648 + 2124}));
}

TEST(URLManager, NamedFormsGoToTheHandlers)
{
    TUMessRecorder Messages;
    // No handler takes frm yet, so the answer is -1; the same URL returns 3 once Forms exists.
    // Messages stays empty throughout, since a path without a number never becomes a user message.
    EXPECT_EQ(GlbURLManager->Execute("frm://Client/42/", nullptr), -1);
    {
        TURLRecorder Forms("frm");
        Forms.Result = 3;
        EXPECT_EQ(GlbURLManager->Execute("frm://Client/42/", nullptr), 3);
        EXPECT_EQ(Forms.URLs, std::vector<std::string>{"frm://Client/42/"});
    }
    EXPECT_EQ(GlbURLManager->Execute("other://x", nullptr), -1);
    EXPECT_TRUE(Messages.Numbers.empty());
}

TEST(URLManager, TheUserMessageParametersCarryTheFormAndInputParameters)
{
    TUMessRecorder Recorder;
    TMapParameters In;
    In.SetValue("b", Variant(2));
    In.SetValue("c", Variant("x"));
    TExecURLParams* Params = new TExecURLParams;
    Params->epFormParams = "a=1";
    // The parameters refer to In itself, so the changes made to it below are seen by the second
    // Execute without assigning it again.
    Params->epInParameters = &In;
    GlbURLManager->Execute("frm://12/", Params);
    EXPECT_EQ(Recorder.Parameters, "a=1&b=2&c=x");
    EXPECT_EQ(Recorder.FileName, "");

    In.FValues.clear();
    // An input parameter named epFileName fills the message's file name and also stays in the
    // parameter text.
    In.SetValue("epFileName", Variant("/tmp/f.txt"));
    Params->epFormParams.clear();
    GlbURLManager->Execute("frm://12/", Params);
    EXPECT_EQ(Recorder.FileName, "/tmp/f.txt");
    EXPECT_EQ(Recorder.Parameters, "epFileName=/tmp/f.txt");
    // Neither Execute kept a reference, so the release below is the last one.
    EXPECT_EQ(Params->RefCount(), 1);
    Params->_Release();
}

TEST(URLManager, ARefusedCommandRaisesThroughTheURL)
{
    TUMessRecorder Recorder;
    // 10 + 2124 = 2134, which a thread without a user may not run. The expectation sits inside the
    // thread because an exception leaving a thread function ends the process.
    std::thread([] { EXPECT_THROW(GlbURLManager->Execute("frm://10/", nullptr), Exception); }).join();
    EXPECT_TRUE(Recorder.Numbers.empty());
}

TEST(URLManager, BuildFormURL)
{
    const struct { std::string_view Class, Form, OID, Filter; bool ForceInsert; std::string_view URL; } Cases[] = {
        {"", "F", "", "", false, "frm://F//"},
        {"", "F", "7", "", false, "frm://F/7/"},
        {"", "F", "7", "", true, "frm://F/7/"},
        {"", "F", "", "", true, "frm://F//?seoInsert=Yes"},
        {"C", "F", "", "", true, "frm://F//?seoInsert=Yes&object=C"},
        {"C", "F", "", "", false, "frm://F//?object=C"},
        {"", "F", "", "x>1", false, "frm://F//?filter=\"x>1\""},
        {"C", "F", "7", "x>1", false, "frm://F/7/?object=C&filter=\"x>1\""},
        {"C", "F", "", "x>1", true, "frm://F//?seoInsert=Yes&object=C&filter=\"x>1\""},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.URL);
        EXPECT_EQ(BuildFormURL(C.Class, C.Form, C.OID, C.Filter, C.ForceInsert), C.URL);
    }
}

TEST(URLParams, ModalModes)
{
    TExecURLParams* Params = new TExecURLParams;
    Params->setModalMode(fmmNone);
    EXPECT_EQ(Params->epFormOptions.ToInt(), 0u);
    Params->setModalMode(fmmModalInSameContext);
    EXPECT_EQ(Params->epFormOptions.ToInt(), 1056u);
    // Emptied first, so that the 32 checked next comes from the second mode alone and not from the
    // 1056 = 1024 + 32 set before.
    Params->epFormOptions = {};
    Params->setModalMode(fmmModalInSeparateContext);
    EXPECT_EQ(Params->epFormOptions.ToInt(), 32u);
    try {
        Params->setModalMode(static_cast<TFormModalMode>(3));
        ADD_FAILURE() << "no exception";
    } catch (const Exception& E) {
        EXPECT_EQ(E.Message(), "Unsupported form modal mode");
    }
    Params->_Release();
}

class TStreams : public TInterfacedObject, public IStreamList
{
};

class TTerminateSink : public TObject
{
public:
    void Done(TObject*, std::string_view) {}
};

TEST(URLParams, AssignCopiesAllButTheOriginalURLAndTheStreams)
{
    TMapParameters In, Out;
    TIntfPtr<IStreamList> Streams(new TStreams);
    // Each pointer field gets its own object, so a copy that mixed up two of them would fail.
    TObject Context, Caller, Data;
    TTerminateSink Sink;
    TExecURLParams* Source = new TExecURLParams;
    Source->epURLToExec = "frm://F//";
    Source->epTranContext = &Context;
    Source->epCaller = &Caller;
    Source->epDataBaseURL = "db://x";
    Source->epObjectURL = "obj://C/1";
    Source->epFormOptions = {seoModal, seoReadOnly};
    Source->epFormTitle = "T";
    Source->epOnTerminate = MakeMethod(&Sink, &TTerminateSink::Done);
    Source->epData = &Data;
    Source->epOriginalUrl = "orig";
    Source->epFormParams = "a=1";
    Source->epModalResult = 2;
    Source->epInParameters = &In;
    Source->epOutParameters = &Out;
    Source->epOutStreamList = Streams;

    TExecURLParams* Copy = new TExecURLParams(Source);
    EXPECT_EQ(Copy->epURLToExec, "frm://F//");
    EXPECT_EQ(Copy->epTranContext, &Context);
    EXPECT_EQ(Copy->epCaller, &Caller);
    EXPECT_EQ(Copy->epDataBaseURL, "db://x");
    EXPECT_EQ(Copy->epObjectURL, "obj://C/1");
    EXPECT_TRUE(Copy->epFormOptions == Source->epFormOptions);
    EXPECT_EQ(Copy->epFormTitle, "T");
    EXPECT_TRUE(Copy->epOnTerminate == Source->epOnTerminate);
    EXPECT_EQ(Copy->epData, &Data);
    EXPECT_EQ(Copy->epOriginalUrl, "");
    EXPECT_EQ(Copy->epFormParams, "a=1");
    EXPECT_EQ(Copy->epModalResult, 2);
    EXPECT_EQ(Copy->epInParameters.Get(), &In);
    EXPECT_EQ(Copy->epOutParameters.Get(), &Out);
    EXPECT_FALSE(Copy->epOutStreamList);

    Copy->Assign(nullptr);
    EXPECT_EQ(Copy->epURLToExec, "frm://F//");
    Copy->_Release();
    Source->_Release();
}

// Changes the URL before it runs and records the parameters it saw.
class TBeforeExecute : public TObject
{
public:
    // aUrl is a reference, so the new URL written here is the one that gets executed. The incoming
    // URL is stored first, before it is overwritten.
    void Change(std::string& aUrl, TExecURLParams*& ep)
    {
        Seen = aUrl;
        ObjectURL = ep->epObjectURL;
        Options = ep->epFormOptions.ToInt();
        aUrl = NewURL;
    }
    std::string NewURL;
    std::string Seen;
    std::string ObjectURL;
    std::uint64_t Options = 0;
};

TEST(URLManager, DefaultExecuteForm)
{
    TURLRecorder Target("test");
    TBeforeExecute Callback;
    Callback.NewURL = "test://changed";
    ASSERT_EQ(GlbURLManager->ExecuteForm, &DefaultExecuteForm);

    // Of these results only 1 answers false. -1, which Execute also returns when no handler takes
    // the URL, counts as true like 0 and 2.
    const struct { std::intptr_t Result; bool Answer; } Cases[] = {{0, true}, {1, false}, {2, true}, {-1, true}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Result);
        Target.Result = C.Result;
        EXPECT_EQ(GlbURLManager->ExecuteForm(nullptr, "C", "F", "7", "x>1", "db", "a=1", nullptr, true,
                                             MakeMethod(&Callback, &TBeforeExecute::Change), {seoModal}),
                  C.Answer);
    }
    // An insert was asked for, but with OID 7 the URL does not carry seoInsert; it appears in the
    // options instead, next to the seoModal passed in.
    EXPECT_EQ(Callback.Seen, "frm://F/7/?object=C&filter=\"x>1\"");
    EXPECT_EQ(Callback.ObjectURL, "obj://C/7?filter=\"x>1\"");
    EXPECT_EQ(Callback.Options, (TQ7FormOptions{seoModal, seoInsert}.ToInt()));
    EXPECT_EQ(Target.URLs.size(), 4u);
    EXPECT_EQ(Target.URLs[0], "test://changed");
}

TEST(URLManager, DefaultExecuteFormWithoutObjectLeavesTheObjectURLEmpty)
{
    TBeforeExecute Callback;
    Callback.NewURL = "none://x";
    EXPECT_TRUE(DefaultExecuteForm(nullptr, "C", "F", "", "", "", "", nullptr, false,
                                   MakeMethod(&Callback, &TBeforeExecute::Change), {}));
    EXPECT_EQ(Callback.Seen, "frm://F//?object=C");
    EXPECT_EQ(Callback.ObjectURL, "");
    EXPECT_EQ(Callback.Options, 0u);
}

} // namespace

/*
 * Checks how a TSecurityContext judges files, documents, extensions, quotas and content, first in
 * its open initial state and then in internet mode. Most tests build their own context on the
 * stack, give it extensions or a quota, switch internet mode on and compare both the verdict and
 * the reason text. The expected reasons are French except where a test activates a translation
 * dictionary. The content checker and the active dictionary are process-wide, so the tests that
 * change them put them back before they end.
 */
#include "securitycontext.h"

#include "settingstest.h"
#include "uq7glbtest.h"

#include "uq7cst.h"
#include "utranslate.h"

#include "streams.h"
#include "sysutils.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// A file of Size bytes (sparse) in Dir.
std::string MakeFile(const TTempFolder& Dir, std::string_view Name, std::uintmax_t Size = 3)
{
    const std::string Path = Dir.File(Name);
    // The temporary stream is closed at the end of this statement, so the three bytes are on disk
    // before resize_file cuts or extends the file.
    std::ofstream(Path) << "abc";
    std::filesystem::resize_file(Path, Size);
    return Path;
}

// The quota of 50 is already set here, yet a size of 1LL << 40 passes, because outside internet
// mode these two calls do not apply it. Existence is still checked for files, while a document is
// judged by name alone and need not exist.
TEST(SecurityContext, ANewContextAllowsAnyExistingFileAndAnyDocument)
{
    TTempFolder Dir;
    TSecurityContext Context;
    EXPECT_FALSE(Context.IsInternet());
    EXPECT_FALSE(Context.IsRestricted());
    EXPECT_EQ(Context.AllowedQuota(), 50);
    std::string Reason;
    EXPECT_TRUE(Context.isAllowedFile(MakeFile(Dir, "a.exe"), 1LL << 40, Reason));
    EXPECT_TRUE(Context.isAllowedDocument("a.exe", 1LL << 40, nullptr, Reason));
    EXPECT_EQ(Reason, "");
    EXPECT_FALSE(Context.isAllowedFile(Dir.File("missing.txt"), 0, Reason));
    EXPECT_EQ(Reason, "Le fichier n'existe pas");
}

TEST(SecurityContext, AllowedExtensions)
{
    TSecurityContext Context;
    // An empty list of extensions allows everything; the first entry added turns it into a filter.
    EXPECT_TRUE(Context.IsAllowedExtension("anything"));
    Context.SetAllowedExtensions(".PDF;;txt");
    EXPECT_EQ(Items(Context.AllowedExtensions()), (std::vector<std::string>{"pdf", "txt"}));
    EXPECT_TRUE(Context.IsAllowedExtension(".Pdf"));
    EXPECT_TRUE(Context.IsAllowedExtension("TXT"));
    EXPECT_FALSE(Context.IsAllowedExtension("doc"));
    // A second call adds to the list instead of replacing it. Entries lose their leading dot and
    // are stored in lower case, and those left empty, such as the lone dot here, are dropped.
    Context.SetAllowedExtensions("doc;.");
    EXPECT_EQ(Items(Context.AllowedExtensions()), (std::vector<std::string>{"pdf", "txt", "doc"}));

    // A dot counts only after the last path separator, so "dir.x/file" has no extension. The case
    // of the result is kept, as "PDF" shows.
    const struct { std::string_view Name, Extension; } Cases[] = {
        {"a.doc", "doc"}, {"dir.x/file", ""}, {"c:name", ""}, {"d:\\x.y\\f.PDF", "PDF"}, {"a.b.c", "c"}, {"none", ""},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(SecurityFileExtension(C.Name), C.Extension) << C.Name;
}

TEST(SecurityContext, InternetModeChecksExtensionsAndQuota)
{
    TTempFolder Dir;
    TSecurityContext Context;
    Context.SetAllowedExtensions(".PDF;;txt");
    Context.SetIsInternet(true);
    EXPECT_TRUE(Context.IsInternet());
    EXPECT_TRUE(Context.IsRestricted());
    // Internet mode is one-way: passing false afterwards leaves it on.
    Context.SetIsInternet(false);
    EXPECT_TRUE(Context.IsInternet());

    std::string Reason;
    EXPECT_FALSE(Context.isAllowedFile(MakeFile(Dir, "a.doc"), 0, Reason));
    EXPECT_EQ(Reason, "Type de fichier interdit");
    Reason.clear();
    EXPECT_FALSE(Context.isAllowedDocument("a.doc", 0, nullptr, Reason));
    EXPECT_EQ(Reason, "Type de fichier interdit");

    // 52428800 bytes is exactly 50 * 1048576, the default quota. With nothing already used the
    // file just fits; one byte of prior use is refused.
    const std::string Big = MakeFile(Dir, "big.pdf", 52428800);
    Reason.clear();
    EXPECT_TRUE(Context.isAllowedFile(Big, 0, Reason));
    EXPECT_TRUE(Context.isAllowedFile(Big, -1, Reason));
    EXPECT_FALSE(Context.isAllowedFile(Big, 1, Reason));
    EXPECT_EQ(Reason, "Le document exc\u00E8de le quota");
    EXPECT_TRUE(Context.IsAllowedQuota(52428800));
    EXPECT_FALSE(Context.IsAllowedQuota(52428801));
    // A quota of 0 means no limit, so the size refused above now passes.
    Context.SetAllowedQuota(0);
    EXPECT_TRUE(Context.IsAllowedQuota(1LL << 50));
    EXPECT_TRUE(Context.isAllowedFile(Big, 1, Reason));

    TMemoryStream Small;
    Small.WriteBuffer("x", 1);
    // With 1 MiB allowed and a stream of one byte, 1048575 + 1 reaches the limit exactly and
    // passes, while 1048576 + 1 exceeds it.
    Context.SetAllowedQuota(1);
    Reason.clear();
    EXPECT_TRUE(Context.isAllowedDocument("x.txt", 1048575, &Small, Reason));
    EXPECT_FALSE(Context.isAllowedDocument("x.txt", 1048576, &Small, Reason));
    EXPECT_EQ(Reason, "Le document exc\u00E8de le quota");
}

TEST(SecurityContext, QuotasAndSizesAtTheEndsOf64Bits)
{
    TTempFolder Dir;
    const std::string OneByte = MakeFile(Dir, "one.pdf", 1);
    TMemoryStream Small;
    Small.WriteBuffer("x", 1);
    // The largest quota in bytes is 8,796,093,022,207 MiB; beyond it the
    // quota's bytes pass 64 bits and hold any size.
    const std::int64_t LargestQuota = INT64_MAX / 1048576;
    // QuotaSize is the amount already used, to which the one-byte file or stream is added. In the
    // fifth case the sum equals the quota's bytes and passes; in the sixth it is one byte over.
    // INT64_MAX - 1 plus one byte still fits in 64 bits, whereas INT64_MAX plus one does not.
    const struct { std::int64_t Quota, QuotaSize; bool Allowed; } Cases[] = {
        {LargestQuota + 1, 1, true},
        {INT64_MAX, 1, true},
        {INT64_MAX, INT64_MAX - 1, true},
        {LargestQuota, 1, true},
        {LargestQuota, LargestQuota * 1048576 - 1, true},
        {LargestQuota, LargestQuota * 1048576, false},
        // A sum beyond 64 bits exceeds any quota but none.
        {50, INT64_MAX, false},
        {INT64_MAX, INT64_MAX, false},
        {0, INT64_MAX, true},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(std::to_string(C.Quota) + " MiB, " + std::to_string(C.QuotaSize));
        TSecurityContext Context;
        Context.SetIsInternet(true);
        Context.SetAllowedQuota(C.Quota);
        std::string Reason;
        EXPECT_EQ(Context.isAllowedFile(OneByte, C.QuotaSize, Reason), C.Allowed);
        EXPECT_EQ(Context.isAllowedDocument("one.pdf", C.QuotaSize, &Small, Reason), C.Allowed);
        // Reason is shared by both calls, so an empty text proves that neither of them wrote one.
        EXPECT_EQ(Reason, C.Allowed ? "" : "Le document exc\u00E8de le quota");
    }
    TSecurityContext Context;
    Context.SetAllowedQuota(LargestQuota + 1);
    EXPECT_TRUE(Context.IsAllowedQuota(INT64_MAX));
    Context.SetAllowedQuota(LargestQuota);
    // INT64_MAX lies 1048575 bytes above this quota. The context is not in internet mode, so
    // IsAllowedQuota applies the limit whatever the mode.
    EXPECT_FALSE(Context.IsAllowedQuota(INT64_MAX));
}

// Refuses all content and counts its calls, so a test can tell whether the context consulted it.
class TRefusingChecker final : public IContentChecker
{
public:
    bool CheckContent(TStream*, std::string& reason) override
    {
        reason = "dropped";
        ++Calls;
        return false;
    }
    int Calls = 0;
};

TEST_F(SessionTest, TheContentCheckerJudgesDocuments)
{
    TRefusingChecker Checker;
    GlbContentChecker = &Checker;
    TSecurityContext Context;
    TMemoryStream Content;
    EXPECT_FALSE(Context.IsAllowedContent(&Content));
    std::string Reason;
    EXPECT_TRUE(Context.isAllowedDocument("a.txt", 0, &Content, Reason));
    Context.SetIsInternet(true);
    EXPECT_FALSE(Context.isAllowedDocument("a.txt", 0, &Content, Reason));
    EXPECT_EQ(Reason, "Type de contenu interdit");
    // The two calls are the direct IsAllowedContent and the document check in internet mode; the
    // document check before that mode skipped the checker. The checker's own "dropped" does not
    // reach the caller, who gets the context's text.
    EXPECT_EQ(Checker.Calls, 2);
    // The checker lives on the stack, so the global pointer must be cleared before the test
    // returns. Without a checker, content is accepted.
    GlbContentChecker = nullptr;
    EXPECT_TRUE(Context.IsAllowedContent(&Content));
}

TEST(SecurityContext, RestrictedElementsRaise)
{
    TSecurityContext Context;
    EXPECT_NO_THROW(Context.CheckRestricted("Shell", "script"));
    try {
        // RaiseException throws even in an unrestricted context, whereas CheckRestricted throws
        // once the context is restricted, which needs no internet mode.
        Context.RaiseException("Shell", "script");
        FAIL() << "no exception";
    } catch (const Exception& E) {
        EXPECT_STREQ(E.ClassName(), "ESecurityException");
        EXPECT_EQ(E.Message(), "This element Shell is not defined in this context \rscript");
    }
    Context.SetIsRestricted(true);
    EXPECT_THROW(Context.CheckRestricted("Shell", "script"), ESecurityException);
}

// Supplies the dictionary file when ActivateLanguage calls back with a newly created set; an
// existing set keeps its file.
class TLoader
{
public:
    bool Load(TTranslateDics* Dics, bool Created, void*)
    {
        if (Created)
            Dics->SetFileName(dic_Source, std::string(TEST_DATA_DIR) + "/security.DUT");
        return true;
    }
};

TEST_F(SessionTest, TheReasonsAreTranslated)
{
    TGlbUserContext* English = GlbUserContexts->Add(61);
    English->SetGlbUserLanguage("ENU");
    TLoader Loader;
    GlbTranslateDictionaries->ActivateLanguage(1033, MakeMethod(&Loader, &TLoader::Load), nullptr);
    TTempFolder Dir;
    TSecurityContext Context;
    std::string Reason;
    EXPECT_FALSE(Context.isAllowedFile(Dir.File("missing"), 0, Reason));
    EXPECT_EQ(Reason, "The file does not exist");
    Context.SetAllowedExtensions("pdf");
    Context.SetIsInternet(true);
    EXPECT_FALSE(Context.isAllowedDocument("a.doc", 0, nullptr, Reason));
    EXPECT_EQ(Reason, "Forbidden file type");
    // The dictionaries are global, and other tests compare French reasons, so the default language
    // has to return.
    GlbTranslateDictionaries->ActivateDefaultLanguage();
}

// Reads the shared context without changing it, since internet mode, once on, could not be
// switched off for later tests.
TEST(SecurityContext, TheUnitMakesOneContext)
{
    ASSERT_NE(GlbSecurityContext, nullptr);
    EXPECT_FALSE(GlbSecurityContext->IsInternet());
}

} // namespace

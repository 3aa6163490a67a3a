#pragma once

// Translation dictionaries. Every text that the framework builds or raises
// is written in French; TranslateString turns it into the language in force
// through the "src" dictionary of the dictionary set in force. The one
// manager, GlbTranslateDictionaries, keeps a dictionary set per opened
// language; a set holds four catalogs, one per dictionary kind, each loaded
// from "Dic_<kind>.<language code>.DUT" beside the program the first time a
// text of that kind is translated.
//
// In default mode (from start-up) the default language's set, named by the
// registry value "Language", serves every thread. From the first explicit
// ActivateLanguage on, each thread uses the set of its own language settings
// (GlbLanguageSettingsHook); a thread without one gets its texts unchanged.
//
// Threads: translation takes no lock and changes no shared count once its
// catalog is loaded. A set is shared: the manager, the default slot and
// language settings each hold a reference, and each translating thread
// holds the one it last used until the slot it read it from changes, so
// closing a language never frees a set under a reader. A catalog loads
// once, under its set's guard.

#include "ulanguage.h"
#include "uq7msg.h"

#include "classes.h"
#include "methods.h"
#include "srwlock.h"
#include "strlists.h"
#include "syssync.h"
#include "units.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class TTranslatedConsts;
class TEnumConsts;

enum TTranslateDicType { dic_GUI, dic_Source, dic_Menu, dic_Doc };
inline constexpr int TranslateDicTypeCount = 4;
// The kind's token in the dictionary file names.
inline constexpr std::array<std::string_view, TranslateDicTypeCount> DicTypeNames = {"gui", "src", "mnu", "doc"};

using TTranslateDicFileNames = std::array<std::string, TranslateDicTypeCount>;

// The registry key of the values "Language" and "DebugMark".
inline constexpr std::string_view TranslateRegistryKey = "\\SOFTWARE\\Tarvel\\Brontel\\Preferences\\Translate";

// One language's dictionaries.
class TTranslateDics : public TComponent
{
public:
    // Reads the registry value "DebugMark" (default false): when set, the
    // set marks what it does not translate.
    explicit TTranslateDics(TComponent* AOwner);
    ~TTranslateDics() override;

    std::int32_t LangId() const { return FLangId.load(std::memory_order_relaxed); }
    void SetLangId(std::int32_t Value) { FLangId.store(Value, std::memory_order_relaxed); }
    // The file of a kind, empty when the kind has none. Setting one drops the
    // catalog already loaded for the kind.
    std::string GetFileName(TTranslateDicType Kind) const;
    void SetFileName(TTranslateDicType Kind, std::string_view FileName);
    TTranslateDicFileNames FileNames() const;
    void SetFileNames(const TTranslateDicFileNames& Value);
    bool DebugMarkMessages() const { return fDebugMarkMessages; }

    // The catalog of a kind, loaded from its file on first use (a file that
    // does not load gives an empty catalog for the set's lifetime); nullptr
    // when the kind has no file. Valid until the set goes.
    TQ7Msgs* GetMsgs(TTranslateDicType Kind);
    // S translated by the kind's catalog; see TranslateString. With
    // "DebugMark": "!dic! " + S without a catalog, "!msg! " + the trimmed S
    // on a miss.
    std::string Translate(TTranslateDicType Kind, std::string_view S);
    // Drops the four catalogs; they load again on next use. Their memory
    // stays with the set, since another thread may still be reading one.
    void UnloadDics();

private:
    bool fDebugMarkMessages = false;
    std::atomic<std::int32_t> FLangId{0};
    mutable std::mutex FLoadLock;  // file names, first loads, dropped catalogs
    TTranslateDicFileNames FFileName;
    std::array<std::atomic<TQ7Msgs*>, TranslateDicTypeCount> FMsgs{};
    std::vector<std::unique_ptr<TQ7Msgs>> FDropped;
};

// A shared reference to a set.
using TTranslateDicsRef = std::shared_ptr<TTranslateDics>;

// A new number for each change of a TPublished, process-wide.
std::uint64_t NextPublishedVersion();

// A shared value that many threads read and few change. A change takes a
// lock and gives the slot a new version; ForThread reads without a lock:
// each thread keeps the values it last read with their versions, and reads
// the slot again only when its version moved. The value ForThread answers
// stays alive while the calling thread goes on using that slot (it holds a
// reference), also when another thread changes or frees the slot meanwhile.
template <class T>
class TPublished
{
public:
    std::shared_ptr<T> Get() const
    {
        std::scoped_lock Lock(FLock);
        return FValue;
    }
    void Set(std::shared_ptr<T> Value)
    {
        std::shared_ptr<T> Old;
        {
            std::scoped_lock Lock(FLock);
            Old = std::exchange(FValue, std::move(Value));
            FVersion.store(NextPublishedVersion(), std::memory_order_release);
        }
        // Old goes here, outside the lock, when it was the last reference.
    }
    T* ForThread() const
    {
        // Two slots a thread, so that a set read from the default slot and
        // one read from the thread's settings do not push each other out.
        struct TCache
        {
            const TPublished* Slot = nullptr;
            std::uint64_t Version = 0;
            std::shared_ptr<T> Value;
        };
        thread_local TCache Cache[2];
        thread_local unsigned Next = 0;
        const std::uint64_t Version = FVersion.load(std::memory_order_acquire);
        for (const TCache& C : Cache)
            if (C.Slot == this && C.Version == Version)
                return C.Value.get();
        // A change between the version read and this one is seen next time.
        TCache& C = Cache[Next++ % 2];
        C.Value = Get();
        C.Slot = this;
        C.Version = Version;
        return C.Value.get();
    }

private:
    mutable std::mutex FLock;
    std::shared_ptr<T> FValue;
    std::atomic<std::uint64_t> FVersion{0}; // 0: never set, empty
};

// Locale settings with the dictionary set of their language. The settings
// hold a reference to the set, so it outlives its closing while they use it.
class TLanguageSettings : public TLocalSettings
{
public:
    explicit TLanguageSettings(int ALCID) : TLocalSettings(ALCID) {}
    ~TLanguageSettings() override;

    TTranslateDicsRef lsDictionaries() const { return fDictionaries.Get(); }
    void SetlsDictionaries(TTranslateDicsRef Value) { fDictionaries.Set(std::move(Value)); }
    // The set for a translation on the calling thread, read without a lock.
    TTranslateDics* DictionariesForThread() const { return fDictionaries.ForThread(); }
    // The locale settings, and from another TLanguageSettings its set too.
    void Assign(const TObject* Source) override;

private:
    TPublished<TTranslateDics> fDictionaries;
};

using TTranslateMethod = TMethod<void()>;

// Methods fired when the language changes. The handle of a registration is
// its record.
class TTranslateMethodRegistrar
{
public:
    struct TRecord
    {
        TTranslateMethod Method;
    };
    using THandle = const TRecord*;

    TTranslateMethodRegistrar();
    ~TTranslateMethodRegistrar();
    TTranslateMethodRegistrar(const TTranslateMethodRegistrar&) = delete;
    TTranslateMethodRegistrar& operator=(const TTranslateMethodRegistrar&) = delete;

    THandle RegisterMethod(const TTranslateMethod& Method);
    // A handle not in the list is ignored.
    void UnregisterMethod(THandle Handle);
    void Fire(THandle Handle);
    // Each method in registration order (called outside the registrar's lock).
    void FireAll();

private:
    std::mutex FLock;
    std::vector<std::unique_ptr<TRecord>> FList;
};

// The dictionary loader handed to ActivateLanguage: it sets the file names
// of a set just created (iLoadDics true).
using TLoadLanguageDic = TMethod<bool(TTranslateDics* aDic, bool iLoadDics, void* ctx)>;

class TTranslateDictionaries : public TComponent
{
public:
    explicit TTranslateDictionaries(TComponent* AOwner);
    ~TTranslateDictionaries() override;

    TTranslateMethodRegistrar& TranslateMethods() { return *FTranslateMethods; }

    // Frees every set and returns to default mode with the default
    // language's set.
    void ActivateDefaultLanguage();
    // Switches the calling thread to newLangId (per-thread mode from then on).
    void ActivateLanguage(std::int32_t oldLangId, std::int32_t newLangId, const TLoadLanguageDic& aLoader,
                          void* ctx);
    void ActivateLanguage(std::int32_t newLangId, const TLoadLanguageDic& aLoader, void* ctx);
    // S by the already opened set of aLangId; unchanged for French or a
    // language without a set.
    std::string Translate(TTranslateDicType Kind, std::string_view S, std::int32_t aLangId);
    // Frees every set.
    void Clear() { FreeLanguages(); }

    // Source texts never translated (compared ignoring case).
    void AddFiltered(std::string_view aMsg);
    void DeleteFiltered(std::string_view aMsg);
    bool IsFiltered(std::string_view aMsg) const;

    // The default LCID: read once from the registry value "Language" (an
    // empty or unknown code gives 0, French). Writing a new one stores its
    // code in the registry; ActivateDefaultLanguage applies it.
    std::int32_t DefaultLanguageId();
    void SetDefaultLanguageId(std::int32_t Value);

    // The set in force (see GetCurrentDictionaries).
    TTranslateDicsRef ActiveDictionary() const;
    TTranslateDicsRef DefaultDic() const { return FDefaultDic.Get(); }
    // The default set for a translation on the calling thread, read without
    // a lock.
    TTranslateDics* DefaultDicForThread() const { return FDefaultDic.ForThread(); }
    bool UseDefaultDic() const { return FUseDefaultDic.load(); }

    // The LCID of the set in force (1036 without one); it and the digits
    // are cached manager-wide: the last caller's language wins.
    std::int32_t ActiveLanguageId();
    bool HaveToSubstituteDigits();
    // "0" to "9" replaced by the active language's digits.
    std::string SubstituteDigit(std::string_view aStr) const;

    // Fires the translate methods and brings every constant table to the
    // active language.
    void TranslateConsts();
    void RegisterConsts(TTranslatedConsts* aConst);
    void UnregisterConsts(TTranslatedConsts* aConst);
    TEnumConsts* RegisterEnumeration();
    void UnregisterEnumeration(TEnumConsts*& aEnum);

    // The reader/writer lock of the constant tables' values.
    void BeginReadConsts() { FConstsLock->BeginRead(); }
    void EndReadConsts() { FConstsLock->EndRead(); }
    void BeginWriteConsts() { FConstsLock->BeginWrite(); }
    void EndWriteConsts() { FConstsLock->EndWrite(); }

private:
    void LockDictionaries() { LockCriticalSection(FLock); }
    void UnlockDictionaries() { UnlockCriticalSection(FLock); }
    TTranslateDicsRef OpenLanguage(std::int32_t LCID);
    void CloseLanguage(std::int32_t LCID, bool Lock);
    TTranslateDicsRef FindLanguage(std::int32_t LCID, bool Lock);
    void FreeLanguages();
    void ReadDefaultLanguage();
    void SetDefaultDic(TTranslateDicsRef Value);

    std::unique_ptr<TTranslateMethodRegistrar> FTranslateMethods;
    // Every lookup that finds its text asks the filter list: it is read
    // without a lock, and each change publishes a new copy.
    std::mutex FFilterLock; // writers of the list
    TPublished<const TStringList> FFilterMsgList;
    std::atomic<std::int32_t> FDefaultLanguageId{-1};
    std::vector<TTranslatedConsts*> FConsts;                 // not owned
    std::vector<std::unique_ptr<TEnumConsts>> FEnums;
    std::unique_ptr<TSharedRWLock> FConstsLock;
    TOSCriticalSection FLock;                                // FDicList, FDefaultDic, the table lists
    std::map<std::string, TTranslateDicsRef> FDicList;       // by the LCID's decimal text
    TPublished<TTranslateDics> FDefaultDic;
    std::atomic<bool> FUseDefaultDic{true};
    std::atomic<std::int32_t> fActiveLanguageId{0};
    std::atomic<bool> fHaveToSubstituteDigits{false};
    std::array<std::atomic<char32_t>, 10> fDigitsToSubstitute{};
};

// The manager; made when the utranslate unit starts, nullptr before and after.
extern TTranslateDictionaries* GlbTranslateDictionaries;

// The calling thread's language settings (subsystem 3 installs it); none
// until then.
using TLanguageSettingsHook = TLanguageSettings* (*)();
extern TLanguageSettingsHook GlbLanguageSettingsHook;

// Whole-window translation and right-to-left layout; never installed here.
using TTranslateFormHook = void (*)(TComponent* Form);
extern TTranslateFormHook GlbTranslateFormHook;
extern TTranslateFormHook GlbRightToLeftFormHook;

// While true on a thread, no set is in force there and its active language
// is French (the constant tables fill their French column so).
extern thread_local bool GlbTranslationSuspended;

// The translation of a French source text by the "src" dictionary in force.
// Unchanged when no set is in force (French, translation suspended, no
// manager, a thread without settings in per-thread mode), when the set has
// no "src" file, or when the text is not translatable (IsTranslatable);
// trimmed of characters up to the blank at both ends when the dictionary has
// no usable entry for it.
std::string TranslateString(std::string_view S);

// The set in force for the calling thread.
TTranslateDicsRef GetCurrentDictionaries();
// Binds a set to the calling thread's language settings (nothing without).
void SetCurrentDictionaries(TTranslateDicsRef aDics);
std::int32_t GetActiveLanguage();
bool IsActiveLanguageRTL();
bool SystemLanguageId2RTL(std::int32_t LCID);
bool SystemNeedDigitSubstitution(std::int32_t LCID, TLanguageDigits& Digits);
void TranslateForm(TComponent* Form);
// Worth a lookup: not an object identifier ("oid" in any case, four
// characters or more), not wrapped in "@", and holding an ASCII letter.
bool IsTranslatable(std::string_view S);
// Whether the manager's filter list holds the text (false without manager).
bool IsFilteredMessage(std::string_view Native);

// The constant tables' lock through the manager; nothing without one.
void ConstsBeginRead();
void ConstsEndRead();
void ConstsBeginWrite();
void ConstsEndWrite();

// Registers the catalog classes and makes GlbTranslateDictionaries in
// default mode. Needs the classes, uq7cst and ulanguage units.
extern const TUnit UnitUTranslate;

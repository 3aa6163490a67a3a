#pragma once

// Message catalogs: each message pairs a French source text with its
// translation, the state of the translation work and the places in the
// sources where the text is used. A catalog is a component that owns its
// messages, so a whole catalog is stored and read as a component tree (text
// notation ".DUT"/".DUD", resource form ".DUB", binary form) besides a line
// format (".DUK") that is only read.
//
// The messages of a catalog are kept in ascending UTF-16 order of their
// French text; every lookup is a binary search on that order.

#include "classes.h"
#include "methods.h"
#include "sets.h"
#include "strlists.h"
#include "typinfo.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TStream;
class TQ7Msgs;

enum TMsgAttribute {
    maDone, maImported, maMarked, maDeleted, maSpellError, maLocked, maItem, maToConfirm, maNotTranslatable
};
// Stored in 16 bits: bit n is the attribute of ordinal n.
using TMsgAttributes = TSet<TMsgAttribute, 16>;
inline constexpr int MsgAttributeCount = 9;

// The text that Hint shows for each attribute.
inline constexpr std::array<std::string_view, MsgAttributeCount> MsgAttributeNames = {
    "Translated", "Imported", "Marked", "Deleted", "Spelling error", "Locked", "Item", "To confirm",
    "Not translatable"};

extern const TTypeInfo TypeInfoMsgAttribute;
extern const TTypeInfo TypeInfoMsgAttributes;

// ---------------------------------------------------------------- sources

// One place where a text is used: project, source and source type, each kept
// in upper case (ASCII letters).
class TSourceOfMessage : public TObject
{
public:
    const std::string& Project() const { return FProject; }
    void SetProject(std::string_view Value);
    const std::string& Source() const { return FSource; }
    void SetSource(std::string_view Value);
    const std::string& SourceType() const { return FSourceType; }
    void SetSourceType(std::string_view Value);

    // "project;source;type". Setting it: up to the first ";" is the project;
    // of the rest, up to the next ";" the source and after it the type;
    // without a second ";" the rest is the source.
    std::string AsString() const;
    void SetAsString(std::string_view Value);

private:
    std::string FSource;
    std::string FProject;
    std::string FSourceType;
};

// The sources of a message, one AsString line each.
class TSourcesOfMessages : public TStringList
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    TSourcesOfMessages();
    ~TSourcesOfMessages() override;

    // The index of that source, appending it when absent.
    int AddSource(std::string_view Project, std::string_view Source, std::string_view SourceType);
    // The first line whose three parts equal the texts taken in upper case; -1 when none.
    int IndexOfSource(std::string_view Project, std::string_view Source, std::string_view SourceType) const;
    // The line at Index decoded into one scratch object, shared and
    // overwritten by the next call.
    TSourceOfMessage* GetSources(int Index);

private:
    std::unique_ptr<TSourceOfMessage> FASource;
};

// ---------------------------------------------------------------- components

// The base of message and catalog. For streaming it lists every component it
// owns as its children and owns the children read into it.
class TMsgComponent : public TComponent
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TMsgComponent(TComponent* AOwner);
    ~TMsgComponent() override;

    bool Locked() const { return FLocked; }
    virtual void SetLocked(bool Value);

    // Called first by RestoreFromStream; empty.
    virtual void BeforeRestore(TStream& Stream);
    // Tags to 0 here and in everything owned, catalog components recursively.
    virtual void ClearTags();
    // Frees everything owned and reads the component again from the binary
    // form at the start of Stream.
    virtual void RestoreFromStream(TStream& Stream);
    // Writes the binary form; false when that raised.
    virtual bool SaveToStream(TStream& Stream);
    // Neither this component nor a catalog component it owns is locked.
    virtual bool CanDelete() const;

    void GetChildren(const TGetChildProc& Proc, TComponent* Root) override;
    TComponent* GetChildOwner() override { return this; }
    bool HasParent() const override { return Owner() != nullptr; }
    TComponent* GetParentComponent() const override { return Owner(); }

protected:
    // Being read from a stream: setters mark nothing modified.
    bool Reading() const { return HasState(csReading) || HasState(csLoading); }
    // Reads a component tree into this one with the catalog reader (text
    // notation converted first when Text).
    void ReadFrom(TStream& Stream, bool Text);

private:
    bool FLocked = false;
};

// One message.
class TQ7Msg : public TMsgComponent
{
    // Item translation sets the attributes and empties the full message
    // past the property checks.
    friend class TQ7Msgs;

public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TQ7Msg(TComponent* AOwner);
    // Native and translation = the trimmed text, then inserted into AOwner
    // (at its sorted place); starts modified.
    static TQ7Msg* CreateMsg(TComponent* AOwner, std::string_view Native, TMsgAttributes Atts);
    // A copy of Msg (texts, attributes, full message, sources) inserted into
    // AOwner; starts modified.
    static TQ7Msg* CreateFromMsg(TComponent* AOwner, const TQ7Msg& Msg);
    ~TQ7Msg() override;

    bool Modified() const { return FModified; }
    // Marking a message modified marks its catalog too, unless the catalog
    // is being read.
    void SetModified(bool Value);
    const std::string& Native() const { return FNative; }
    // Trimmed; neither marks the message modified nor moves it.
    void SetNative(std::string_view Value);
    const std::string& Translate() const { return FTranslate; }
    void SetTranslate(std::string_view Value);
    const std::string& Third() const { return FThird; }
    void SetThird(std::string_view Value) { FThird = Value; }
    // maLocked follows Locked; while written to a stream maMarked is left out.
    TMsgAttributes Attributes() const;
    void SetAttributes(TMsgAttributes Value);
    std::int32_t SelStart() const { return FSelStart; }
    void SetSelStart(std::int32_t Value) { FSelStart = Value; }
    std::int32_t SelLen() const { return FSelLen; }
    void SetSelLen(std::int32_t Value) { FSelLen = Value; }
    TSourcesOfMessages* Sources() const { return FSources.get(); }
    void SetSources(TStrings* Value);
    const std::string& FullMessage() const { return FFullMessage; }
    // An empty value or the current one changes nothing; otherwise maItem is
    // added, so a full message is never cleared through here.
    void SetFullMessage(std::string_view Value);

    std::string EditableNative() const { return Text2EditableText(FNative); }
    void SetEditableNative(std::string_view Value) { SetNative(EditableText2Text(Value)); }
    std::string EditableTranslate() const { return Text2EditableText(FTranslate); }
    void SetEditableTranslate(std::string_view Value) { SetTranslate(EditableText2Text(Value)); }

    // The names of the attributes present, joined by ",".
    std::string Hint() const;
    bool isTranslated() const { return FAtts.Contains(maDone); }
    bool TobeConfirmed() const { return FAtts.Contains(maToConfirm); }
    bool IsRTF() const;
    // The translation is empty, or the French text is in the translation
    // manager's filter list.
    bool Filtered() const;
    bool isTranslatable() const;
    int NativeWidth() const { return 0; }
    int TranslateWidth() const { return 0; }
    // The catalog that owns the message, nullptr when none.
    TQ7Msgs* Catalog() const;

    // Line breaks as "<cr>" for a one-line editor, and back; RTF texts stay.
    static std::string Text2EditableText(std::string_view Text);
    static std::string EditableText2Text(std::string_view Text);
    // Text without its CR and LF characters.
    static std::string FilterCR(std::string_view Text);

    bool AutoTranslate() { return false; }
    // Whether a source of the message lies in the given projects, sources
    // and types (a null list accepts anything; all null: true).
    bool MatchSource(const TStrings* Projects, const TStrings* SourceList, const TStrings* SourceTypes) const;
    int WordCount() const;
    int CharCount() const;
    // Below 16 the attribute of that ordinal is toggled; from 16 on the
    // attributes are set to themselves (which only marks the message modified).
    void ReverseAttribute(int Attribute);
    // The translation becomes the French text, without maDone.
    void ResetTranslation();

    // Stored-form hooks.
    bool SourcesStored() const;
    bool FullMessageStored() const { return FAtts.Contains(maItem); }

private:
    bool FModified = false;
    std::string FNative;
    std::string FTranslate;
    std::string FThird;
    TMsgAttributes FAtts;
    std::int32_t FSelStart = 0;
    std::int32_t FSelLen = 0;
    std::unique_ptr<TSourcesOfMessages> FSources;
    std::string FFullMessage;
};

enum TSearchMsgsMode { smm_CaseSensitive, smm_Begining, smm_Exact, smm_Back, smm_Translated };
using TSearchMsgsModes = TSet<TSearchMsgsMode, 8>;

struct TSearchMsgs
{
    TSearchMsgsModes Mode;
    std::int32_t Position = 0;
    std::string SearchText;
};

using TEnumMessageEvent = TMethod<void(TObject* Sender, int iIndex, TQ7Msg* aMsg)>;
using TFilterMessageMethod = TMethod<void(TQ7Msg* aMsg, bool& Accept)>;

// One catalog.
class TQ7Msgs : public TMsgComponent
{
    // Reading checks what it read into a catalog.
    friend class TMsgComponent;

public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TQ7Msgs(TComponent* AOwner);
    static TQ7Msgs* CreateAndInit(TComponent* AOwner, std::string_view Application, std::int32_t LCID);
    ~TQ7Msgs() override;

    bool Modified() const { return FModified; }
    void SetModified(bool Value) { FModified = Value; }
    const std::string& Application() const { return FApplication; }
    void SetApplication(std::string_view Value) { FApplication = Value; }
    const std::string& Version() const { return FVersion; }
    void SetVersion(std::string_view Value) { FVersion = Value; }
    const std::string& FileName() const { return FFileName; }
    std::int32_t LangID() const { return FLangID; }
    void SetLangID(std::int32_t Value) { FLangID = Value; }
    bool StoreSources() const { return FStoreSources; }
    void SetStoreSources(bool Value) { FStoreSources = Value; }
    std::int32_t FontSize() const { return FFontSize; }
    void SetFontSize(std::int32_t Value) { FFontSize = Value; }
    const std::string& FontName() const { return FFontName; }
    void SetFontName(std::string_view Value) { FFontName = Value; }
    // Read from old catalogs and ignored.
    void SetSpellID(std::int32_t) {}
    void SetLType(std::int32_t) {}

    int Count() const { return ComponentCount(); }
    // The French name of LangID in the language table; empty when not listed.
    std::string sLanguage() const;
    std::int32_t PrimaryID() const { return FLangID & 255; }
    std::int32_t SubID() const { return FLangID >> 8; }

    // Clears the catalog and reads the file by its extension, anywhere in
    // the upper-case name: ".DUT" or ".DUD" text notation, ".DUB" resource
    // form, ".DUK" line format. False (failure swallowed) when nothing
    // could be read. On success the component is named "Msgs<n>", FileName
    // is set and the catalog is modified.
    bool LoadFromFile(std::string_view AFileName);
    // Writes the text notation for ".DUT" and ".DUD" names, the resource
    // form for ".DUB" and the binary form otherwise. A file that cannot be
    // created raises; a failure while writing gives false.
    bool SaveToFile(std::string_view AFileName);
    // The text notation.
    bool LoadFromStream(TStream& Stream) { return LoadFromStreamEx(Stream, true); }
    // Adds the messages read to those present; false when that raised.
    bool LoadFromStreamEx(TStream& Stream, bool Text);
    // The text notation.
    bool SaveToStream(TStream& Stream) override { return SaveToStreamEx(Stream, true); }
    bool SaveToStreamEx(TStream& Stream, bool Text);
    // Rewrites a catalog held in Stream (text notation) with another LCID.
    static void ChangeLangID(TStream& Stream, std::int32_t NewLangID);

    // Frees every message, last first.
    void Clear();
    void ClearDeleted();
    // Raises EListError out of range, EInvalidCast on a component that is
    // not a message.
    TQ7Msg* GetMessage(int Index) const;
    // The message at the binary-search position of Text when its French
    // text equals Text exactly (SameText: ignoring ASCII case); else nullptr.
    TQ7Msg* FindMsg(std::string_view Text, bool SameText) const;
    // The dictionary lookup: Text becomes its trimmed form, then its
    // translation when a message has exactly that French text and is not
    // filtered.
    bool Translate(std::string& Text) const;
    TQ7Msg* SearchMsg(TSearchMsgs& Search) const;
    void EnumMessages(TMsgAttributes Included, TMsgAttributes Excluded, const TEnumMessageEvent& Callback);
    int GetStatistics(TMsgAttributes Included, TMsgAttributes Excluded) const;
    void IncludeForAll(TMsgAttributes Atts);
    void ExcludeForAll(TMsgAttributes Atts);

    // Exchange files for translators. Text is written in the 8-bit code
    // page and read back in it. A numbered file holds an optional header
    // ("#DICVERSION=" version, "#DICCOUNT=" count) and one item per message:
    // its index in the catalog, ". ", the text, CR LF "." CR LF.
    void WriteTextHeader(TStream& Stream) const;
    // Reads as many bytes as this catalog's own header has; true when they
    // are that header.
    bool ReadTextHeader(TStream& Stream) const;
    // Reads a header: true unless a "#DICVERSION=" or "#DICCOUNT=" line is
    // cut short or its count is not an integer; a line that is not one of
    // them is consumed and leaves its value unchanged.
    static bool ParseTextHeader(TStream& Stream, std::string& AVersion, int& ACount);
    // The header, then the French text of every message the filter accepts
    // (indexes of the others are skipped).
    void ExportNative(TStream& Stream, const TFilterMessageMethod& Filter = {}) const;
    void ExportNative(std::string_view AFileName, const TFilterMessageMethod& Filter = {}) const;
    void ExportTranslations(TStream& Stream) const;
    void ExportTranslations(std::string_view AFileName) const;
    // One line per message: "native";"translation";index;0;0 with quotes
    // doubled and CR LF inside a text written as CR.
    void ExportCSV(TStream& Stream) const;
    void ExportCSV(std::string_view AFileName) const;
    // Adds a message for each French text of a numbered file that the
    // catalog lacks; a header sets Version.
    void ImportNative(TStream& Stream);
    void ImportNative(std::string_view AFileName);
    // Sets the translations of the numbered messages (locked ones are left
    // alone), marking them done, imported and marked. Without Force the
    // file's header must be this catalog's, else Exception "La version des
    // translations n'est pas compatible avec ce dictionnaire(%s)"; an index
    // beyond the catalog raises EListError, one without digits
    // EConvertError, the messages before it staying changed.
    void ImportTranslations(TStream& Stream, bool Force);
    void ImportTranslations(std::string_view AFileName, bool Force);
    // Merges a numbered French file and its numbered translation file; a
    // translation header whose version or count differs raises Exception
    // "Dics do not match".
    void ImportFromTextFiles(std::string_view NativeFile, std::string_view TranslationFile, bool MayAdd);
    // One line per message holding its translation, or nothing when it has
    // an attribute of Excluded.
    void DoExport(std::string_view AFileName, TMsgAttributes Excluded) const;
    // Reads such a file back (a byte-order mark is honoured): a line count
    // other than the message count raises Exception "(doImport) Line count
    // mismatch !, Import aborted"; each non-empty line is the translation of
    // its message, which gets Added.
    void DoImport(std::string_view AFileName, TMsgAttributes Added);

    // Merging. AddMessageFrom: Msg into this catalog, by its trimmed French
    // text: the message that received it, or nullptr (NoNew and absent). A
    // message new to the catalog through OnlyTranslation is marked deleted.
    TQ7Msg* AddMessageFrom(const TQ7Msg& Msg, bool OnlyTranslation, bool NoNew);
    // AddMessageFrom for each message of Msgs holding all of Selected.
    void AddMessagesFrom(const TQ7Msgs& Msgs, TMsgAttributes Selected, bool OnlyTranslation, bool NoNew);
    // The same from a catalog in text notation; Exception "Impossible de
    // charger le dictionnaire" when the stream holds none.
    void AddMessagesFromDic(TStream& Stream, TMsgAttributes Selected, bool OnlyTranslation, bool NoNew);
    void AddMessagesFromDic(std::string_view AFileName, TMsgAttributes Selected, bool OnlyTranslation, bool NoNew);
    void AddMessages(const TQ7Msgs& Msgs, bool Replace);
    // Both return the number of messages added or updated.
    int MergeTranslations(const TQ7Msgs& Msgs);
    int UpdateTranslations(const TQ7Msgs& Msgs);
    void GetTranslationsFrom(const TQ7Msgs& Msgs);
    // Adds to Delta each message that Compare lacks or translates otherwise.
    void GenerateDelta(const TQ7Msgs& Compare, TQ7Msgs& Delta) const;
    // Translates each untranslated item line from the translation of its
    // full message.
    void TranslateItems();
    void PurgeMessagesWithoutSource();
    void ResetTranslations();
    // The message of that French text, made when absent, with the source
    // added and the full message set.
    TQ7Msg* AddNativeMessage(std::string_view Native, std::string_view Project, std::string_view Source,
                             std::string_view SourceType, std::string_view AFullMessage);

    // Stored-form hooks.
    void Loaded() override;

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    // The position of the first message not below Text (the last one when
    // all are below); Count is the number of messages searched. -1 when the
    // search meets a component that is not a message.
    int SearchPosition(std::string_view Text, int Count) const;
    void StampVersion();
    void LoadLines(std::string_view AFileName);
    // Puts the messages in order of their French texts at once; equal texts
    // keep their order, or take the reverse one with LaterFirst (as
    // insertions one by one would have put them).
    void SortMessages(bool LaterFirst);
    // Whether every component of the catalog is a message: a catalog read
    // with anything else is refused, since a lookup would land on it.
    bool OnlyMessages() const;
    // Frees the components that a reading added, those not in Before.
    void RemoveRead(const std::vector<TComponent*>& Before);

    bool FModified = false;
    std::string FApplication;
    std::string FVersion;
    std::string FFileName;
    std::int32_t FLangID = 0;
    bool FStoreSources = true;
    std::int32_t FFontSize = 8;
    std::string FFontName = "MS Sans Serif";
    int FSerial;
    // While true, messages come and go where they stand and nothing stamps
    // the version: a whole set of them is put in order afterwards.
    bool FDeferOrder = false;
};

// ---------------------------------------------------------------- exchange entries

// A numbered text read from the exchange files.
struct TMessageData
{
    std::int32_t Index = 0;
    std::string Native;
    std::string Translate;
};

// The numbered texts of a French file and its translation file, before they
// are merged into a catalog.
class TMessagesDataList
{
public:
    int Count() const { return static_cast<int>(FItems.size()); }
    TMessageData& Items(int Index) { return *FItems.at(static_cast<std::size_t>(Index)); }

    // Nothing for an empty text; else the entry of that index when Search is
    // set and there is one, otherwise a new one.
    void AddNative(std::int32_t Index, std::string_view Native, bool Search);
    void ChangeTranslate(std::int32_t Index, std::string_view Translate);
    TMessageData* FindByIndex(std::int32_t Index) const;
    // Each entry with both texts non-blank into Msgs (AddMessageFrom, done
    // and imported); new messages only when MayAdd.
    void ExportToMsgs(TQ7Msgs& Msgs, bool MayAdd) const;
    void Clear() { FItems.clear(); }

private:
    std::vector<std::unique_ptr<TMessageData>> FItems;
};

// Registers and unregisters the catalog classes with the class registry.
void RegisterCatalogClasses();
void UnRegisterCatalogClasses();

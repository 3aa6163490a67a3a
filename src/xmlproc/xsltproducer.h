#pragma once

// Output producers of the XSLT processor: told to create an element, add an
// attribute, add text or copy a node, each keeps track of where the next
// piece goes, and charges the run's budget for the names, texts and values
// it makes. One builds a result document, the other writes text into a
// stream. Beside them, the output settings (xsl:output) and the result
// documents of xsl:document.

#include "xslt.h"

#include "streams.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TEncoding;

class TxslProducer : public TObject
{
public:
    explicit TxslProducer(TxslTransformer* Owner) : fOwner(Owner) {}
    ~TxslProducer() override;
    TxslProducer(const TxslProducer&) = delete;
    TxslProducer& operator=(const TxslProducer&) = delete;

    TxslTransformer* Owner() const { return fOwner; }

    virtual void PushPosition() = 0;
    virtual void PopPosition() = 0;
    virtual void ProduceCopy(IxNode* node, bool iCopyChild) = 0;
    virtual void ProduceNodeSet(const TxmlNodeSet& set) = 0;
    virtual void ProduceXSLNode(IxNode* node) = 0;
    virtual void ProduceElement(std::string_view iNameSpace, std::string_view iName) = 0;
    virtual void ProduceAttribute(std::string_view iNameSpace, std::string_view iName, std::string_view iValue) = 0;
    virtual void ProduceText(std::string_view iText, bool iDisableEscapingCharacters) = 0;
    virtual void ProduceInstruction(TxslItem* item) = 0;
    // What the run's budget was charged for the texts this producer added
    // (a fragment's are given back when it goes).
    std::int64_t ChargedBytes() const { return FChargedBytes; }

protected:
    // Bytes of names, texts and values added to the target.
    void ChargeText(std::int64_t Bytes);

private:
    TxslTransformer* fOwner;
    std::int64_t FChargedBytes = 0;
};

// Builds a result document (or a fragment); does not own its target.
class TxslProducerXML : public TxslProducer
{
public:
    TxslProducerXML(TxslTransformer* Owner, TxmlDocument* iTarget);
    ~TxslProducerXML() override;

    TxmlDocument* Target() const { return fTarget; }
    TxmlBase* Current() const { return fCurrent; }

    void PushPosition() override;
    void PopPosition() override;
    void ProduceCopy(IxNode* node, bool iCopyChild) override;
    void ProduceNodeSet(const TxmlNodeSet& set) override;
    void ProduceXSLNode(IxNode* node) override;
    void ProduceElement(std::string_view iNameSpace, std::string_view iName) override;
    void ProduceAttribute(std::string_view iNameSpace, std::string_view iName, std::string_view iValue) override;
    void ProduceText(std::string_view iText, bool iDisableEscapingCharacters) override;
    void ProduceInstruction(TxslItem* item) override;

    virtual TClass GetElementClass(std::string_view name);
    virtual void ElementCreated(TxmlItem* item);

private:
    TxmlItem* NewElement(std::string_view name);
    void ApplyAlias(TxmlItem* element);

    TxmlDocument* fTarget;
    // Whether the target is written as HTML, whose script and style
    // elements take their text unescaped.
    bool FHtml = false;
    TxmlBase* fCurrent;
    std::vector<TxmlBase*> fStack;
    // The bytes of text a fragment target gathered: its one text grows.
    std::size_t FFragmentText = 0;
    // The same for the element that took the last text: the texts it took
    // since its last other child.
    std::size_t ElementText(std::size_t Size);
    const TxmlBase* FTextOwner = nullptr;
    std::size_t FElementText = 0;
};

// Writes text into a stream in Encoding, without byte-order mark; does not
// own the stream.
class TxslProducerText : public TxslProducer
{
public:
    TxslProducerText(TxslTransformer* Owner, TStream* iTarget, const TEncoding& Encoding);
    ~TxslProducerText() override;

    TStream* Target() const { return fTarget; }
    const TEncoding& Encoding() const { return *FEncoding; }

    void PushPosition() override {}
    void PopPosition() override {}
    void ProduceCopy(IxNode* node, bool iCopyChild) override;
    void ProduceNodeSet(const TxmlNodeSet& set) override;
    void ProduceXSLNode(IxNode* node) override;
    void ProduceElement(std::string_view, std::string_view) override {}
    void ProduceAttribute(std::string_view, std::string_view, std::string_view) override {}
    void ProduceText(std::string_view iText, bool iDisableEscapingCharacters) override;
    void ProduceInstruction(TxslItem*) override {}

private:
    TStream* fTarget;
    const TEncoding* FEncoding;
};

// A result document of xsl:document waiting for its end.
struct TxslResultDocument
{
    TxmlPtr<TxmlDocument> Document;
    std::unique_ptr<TMemoryStream> Stream;
};

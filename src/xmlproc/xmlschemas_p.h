#pragma once

// Helpers shared by the sources of the XML Schema model.

#include "xmlschemas.h"

#include <string>
#include <string_view>

namespace xmlschemas_detail {

// A new child of Class named LocalName, in NsURI (a prefix found or declared
// for it), built before it is put under Parent so that Parent hears of a
// child whose class is complete.
TxmlItem* NewChild(TxmlItem* Parent, TClass Class, std::string_view LocalName, std::string_view NsURI);
TxmlItem* NthChildOfClass(const TxmlItem* Parent, TClass Class, int N);
int CountOfClass(const TxmlItem* Parent, TClass Class);
// "1" when absent; a text that is not an integer reads 1.
int ReadOccurs(const TxmlItem* Item, std::string_view Name, bool UnboundedIsMinusOne);
// Up the owner chain, the outermost schema document.
TxmlSchemaDocument* OutermostSchemaDocument(const TComponent* From);

// A schema node a walk is inside for an instance node (nullptr for the walks
// over the schema alone), left again on every way out of the walk. Entering
// is refused for a cycle of the schema and, since chains of references and
// instances may be long, when the thread's stack runs low.
class TSchemaInside
{
public:
    TSchemaInside(TXMLSchemaNode* Node, const TxmlBase* Instance);
    ~TSchemaInside();
    TSchemaInside(const TSchemaInside&) = delete;
    TSchemaInside& operator=(const TSchemaInside&) = delete;
    bool Entered() const { return FState == stEntered; }
    // Why entering was refused: "Référence circulaire <caption>" or "Schéma
    // imbriqué trop profondément à <caption>".
    std::string Refusal() const;
    // Refusal() to Ctx, when there is one.
    void Report(ISchemaContext* Ctx) const;

private:
    enum TState { stEntered, stCircular, stTooDeep };
    TXMLSchemaNode* FNode;
    TState FState;
};

// A prefix bound to Uri in Scope's scope by an xmlns declaration ('' for the
// default namespace when DefaultOk); when none is, Root (or Root and a
// number) is declared for it on Holder, a prefix nothing in scope uses.
std::string BoundPrefix(TxmlItem* Scope, std::string_view Uri, TxmlItem* Holder, std::string_view Root, bool DefaultOk);

// The schema-instance namespace of an instance element: the first of the
// 2001, 2000 and 1999 ones with a prefix declared in its scope, else 2001.
std::string InstanceNameSpace(const TxmlItem* Element);

// The texts of the built-in schemas, in the order they are registered.
inline constexpr int BuiltInSchemaCount = 4;
std::string_view BuiltInSchemaText(int Index);

} // namespace xmlschemas_detail

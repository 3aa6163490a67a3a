#include "sysutils.h"

Exception::Exception(std::string_view Message) : FMessage(Message) {}

Exception::~Exception() = default;

void Assert(bool Condition, std::string_view Message)
{
    if (Condition)
        return;
    throw EAssertionFailed(Message.empty() ? std::string_view("Echec de l'assertion") : Message);
}

void Abort()
{
    throw EAbort("Operation aborted");
}

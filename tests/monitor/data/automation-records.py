#!/usr/bin/env python3
"""Writes the automation record fixtures with the stand-in's own parameter
stream writer, independent of the C++ stream: run it again after a change.

automation-message.bin: one message record.
automation-task.bin: one task record, every field distinct."""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "tools", "testserver"))

import paramstream  # noqa: E402

# 2026-03-14 08:30:15, as days since 1899-12-30.
WHEN = 46095 + (8 * 3600 + 30 * 60 + 15) / 86400.0

message = (paramstream.Writer().date_time(WHEN).integer(2).string("Planificateur")
           .string("Tâche « Relance » différée"))

task = paramstream.Writer()
for text in ("Relance clients", "relance", "Société Nord", "jdupont"):
    task.string(text)
task.date_time(WHEN)
for text in ("mode=complet", "vexa://base/nord", "OID-LINE-1", "Partage Sud", "LDAP-Paris", "Comptables",
             "OID-GROUP-7", "/publication/relance"):
    task.string(text)
task.integer(3)
task.string("Organisation Été")

for name, writer in (("automation-message.bin", message), ("automation-task.bin", task)):
    with open(os.path.join(HERE, name), "wb") as out:
        out.write(writer.bytes())

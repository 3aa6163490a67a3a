"""What the stand-in knows and does: users and sessions, the trace buffer,
instances, rights, the code profiler and the automation service.

Every public operation takes the state's lock, so the HTTP and the
inter-process fronts may call in from their own threads."""

import datetime
import secrets
import threading
import xml.etree.ElementTree as ET

import paramstream

# Event code of a trace message: a category bit, and in the low bits the start
# (1, with the kind bit 4) or the end (2, with the kind bit 8) of a block.
CAT_PROFILER = 0x00000020
CAT_MESSAGE = 0x00000040
CAT_WEBREQUEST = 0x00000080
CAT_DATASET = 0x00010000
CAT_QUERY = 0x00020000
CAT_INSTANCE = 0x00800000
CAT_SCRIPT = 0x01000000
CAT_EXCEPTIONS = 0x40000000
CAT_RULES = 0x80000000
BLOCK_START = 0x1 | 0x4
BLOCK_END = 0x2 | 0x8

CATEGORY_NAMES = {
    CAT_PROFILER: "Profiler", CAT_MESSAGE: "Message", CAT_WEBREQUEST: "WebRequest",
    CAT_DATASET: "DataSet", CAT_QUERY: "Query", CAT_INSTANCE: "Instance",
    CAT_SCRIPT: "Script", CAT_EXCEPTIONS: "Exceptions", CAT_RULES: "Rules",
}

# The trace's clock runs at 3 GHz; message times are tick counts.
TICKS_PER_MS = 3_000_000

# Oldest messages go first once the buffer holds this many top-level ones.
MAX_TRACE_MESSAGES = 2000
MAX_AUTOMATION_MESSAGES = 500
MAX_EXCEPTIONS = 200

AUTOMATION_SERVICE = 11
CMD_START, CMD_STOP, CMD_NOTIFY, CMD_TASKS, CMD_MESSAGES = range(5)

RIGHT_TYPES = (
    "fwrtRead", "fwrtUpdate", "fwrtCreate", "fwrtDelete", "fwrtExecute", "fwrtApplyUpdate",
    "fwrtTraceCreate", "fwrtTraceDelete", "fwrtTraceUpdate", "fwrtTraceExecute",
    "fwrtExecuteURL", "fwrtTraceURL",
)

MSG_AUTH_REQUIRED = "Le service requiert une authentification."
MSG_SESSION_EXPIRED = "La session a expiré."
MSG_SERVICE_NOT_FOUND = "XML-RPC: Le service n'est pas disponible."
MSG_INVALID_CALL = "XML-RPC: Appel de service incorrect."


class ServerError(Exception):
    """A refused call: an XML-RPC fault, or the plain-XML error status."""

    def __init__(self, code, message):
        super().__init__(message)
        self.code = code
        self.message = message


class Literal:
    """An element written as it is inside an XML-RPC value (the "SIDC" element)."""

    def __init__(self, tag, text):
        self.tag = tag
        self.text = text


class Session:
    def __init__(self, sid, user, society, application, address, group="", db_session=0,
                 state="Actif", trancontext="0", from_login=False):
        self.sid = sid
        self.user = user
        self.society = society
        self.application = application
        self.address = address
        self.group = group
        self.db_session = db_session
        self.state = state
        self.trancontext = trancontext
        self.from_login = from_login


USERS = {
    "admin": {"password": "admin", "groups": [("admin", "Administrateurs"), ("dev", "Développeurs")]},
    "dupont": {"password": "secret", "groups": [("users", "Utilisateurs & invités")]},
}
SOCIETIES = ["Brontel Démo & Cie", "Tarvel"]
AUTH_DIRECTORIES = ["local=Annuaire local", "ldap=Annuaire LDAP (Tarvel & Cie)"]

DEMO_SESSIONS = (
    ("1001-7F3A2C10B84E4D1A9C5E6F7081920A3B", "dupont", "Brontel Démo & Cie", "Gestion commerciale", 3),
    ("1002-0C1D2E3F405162738495A6B7C8D9EAFB", "martin", "Tarvel", "Comptabilité", 7),
)

# (key, session index, class, oid, caption, refcount, reftech, transaction, trancontext)
DEMO_INSTANCES = (
    ("K-1001-1", 0, "TClient", "{6B1E0A52-0001}", "Dupont & Fils", 3, 1, 0, 0),
    ("K-1001-2", 0, "TClient", "{6B1E0A52-0002}", "Société Générale d'Éclairage", 2, 0, 255, 4),
    ("K-1001-3", 0, "TFacture", "{6B1E0A52-0003}", "Facture n°00042 « à relancer »", 1, 1, 255, 4),
    ("K-1002-1", 1, "TFournisseur", "{7C2F1B63-0001}", "Électricité & Gaz du Nord", 1, 0, 0, 0),
    ("K-1002-2", 1, "TClient", "", "Nouveau client (non enregistré)", 1, 0, 0, 0),
)

PROFILER_UNITS = (
    ("srvsession", (("TSessionManager", ("CreateSession", "FindSession", "ExpireSessions")),
                    ("TUserContext", ("Login", "CheckRight")))),
    ("dbquery", (("TDbQuery", ("Open (const SQL: string)", "Fetch", "Close", "Prepare (Params: TParams)")),
                 ("TDbConnection", ("Connect", "StartTransaction", "Commit")))),
    ("rptengine", (("TReportEngine", ("Render", "PrintPage")),
                   ("TEmptyClass", ()))),
    ("uq7utils", ()),
)

AUTOMATION_TASKS = (
    ("Relances & impayés", "RelancesImpayes", "Brontel Démo & Cie", "dupont"),
    ("Export comptable du jour", "ExportCompta", "Tarvel", "martin"),
    ("Purge des journaux", "PurgeJournaux", "Brontel Démo & Cie", "admin"),
)


def _bool(value):
    if isinstance(value, bool):
        return value
    if isinstance(value, (int, float)):
        return value != 0
    return str(value).strip().lower() in ("1", "true", "yes", "oui")


def _int(value, default=0):
    try:
        return int(value)
    except (TypeError, ValueError):
        try:
            return int(float(value))
        except (TypeError, ValueError):
            return default


def param(params, name, default=""):
    """A member of the call's JSON object; names compared without regard to case."""
    if name in params:
        return params[name]
    lowered = name.lower()
    for key, value in params.items():
        if key.lower() == lowered:
            return value
    return default


def param_str(params, name):
    value = param(params, name, "")
    if value is None:
        return ""
    if isinstance(value, bool):
        return "1" if value else "0"
    return str(value)


def element(tag, attrs=None, text=None, children=()):
    node = ET.Element(tag, {k: str(v) for k, v in (attrs or {}).items()})
    if text is not None:
        node.text = text
    for child in children:
        node.append(child)
    return node


def ok_result(**attrs):
    return element("result", dict(status="0", **attrs))


class ServerState:
    def __init__(self, encrypt_sid):
        """encrypt_sid turns a new session id into the text of the "SIDC" element."""
        self.lock = threading.RLock()
        # What this server reports as a cluster node ("load", "language",
        # "warning", "masterbase", "application"); empty unless asked for.
        self.node_fields = {}
        self._encrypt_sid = encrypt_sid
        self.reset()

    # ----------------------------------------------------------------- state
    def reset(self):
        with self.lock:
            self._next_session = 2001
            self.sessions = {}
            for index, (sid, user, society, application, db_session) in enumerate(DEMO_SESSIONS):
                self.sessions[sid] = Session(sid, user, society, application, "127.0.0.1",
                                             db_session=db_session, trancontext=str(index * 4))
            self._pending_logins = []
            self._ticks = 1_000_000 * TICKS_PER_MS
            self._query_no = 100
            self._batch = 0
            self.trace_sid = ""
            self.trace_messages = []
            self._startup_messages()
            self.exceptions_traced = False
            self.exceptions = []
            self._add_exception("EDatabaseError [ORA-00060: interblocage détecté pendant l'attente d'une ressource]",
                                ["TDbQuery.Open (dbquery.pas:412)", "TFacture.Valider (facture.pas:88)"])
            self._add_exception("Accès refusé à l'écran « Paie & salaires »", [])
            self.instances = [dict(zip(("key", "session", "cls", "oid", "caption", "ref", "reftech",
                                        "tran", "trancontext"), row)) for row in DEMO_INSTANCES]
            for number, inst in enumerate(self.instances, start=1):
                inst["id"] = 0x1A00 + number
                inst["session"] = DEMO_SESSIONS[inst["session"]][0]
            self.db_sessions = [
                {"provider": "Oracle 19c", "url": "oracle://prod/BRONTEL?user=app&pool=4",
                 "ref": 3, "inuse": 2, "cache": 1},
                {"provider": "PostgreSQL 15", "url": "pgsql://compta/TARVEL", "ref": 1, "inuse": 1, "cache": 0},
                {"provider": "Oracle 19c", "url": "oracle://archive/BRONTEL_2019", "ref": 0, "inuse": 0, "cache": 2},
            ]
            self._next_right = 100
            self.right_users = []
            for uid, name in ((1, "admin"), (2, "dupont"), (3, "martin")):
                self.right_users.append({"id": uid, "username": name, "rights": []})
            self._add_right(2, "fwrtRead", classname="TClient", origin=True)
            self._add_right(2, "fwrtUpdate", classname="TClient", attribute="Adresse",
                            expression="Self.Societe = 'Dupont & Fils'")
            self._add_right(2, "fwrtExecuteURL", url="frmFactures", enabled=False)
            self._add_right(3, "fwrtTraceExecute", classname="TFacture", method="Valider")
            self.prof_hooked = []          # hooked functions, in the order they were added
            self.prof_running = False
            self.call_stats = {}
            self.auto_running = False
            self.auto_messages = []
            now = datetime.datetime.now().replace(microsecond=0)
            self._auto_message(0, "TAutomateServer", "Serveur d'automate initialisé",
                               now - datetime.timedelta(hours=1))
            self._auto_message(3, "TScheduler", "Planification rechargée : 3 tâches",
                               now - datetime.timedelta(minutes=59))
            self._auto_message(2, "TScheduler", "La tâche « Relances & impayés » n'a pas de groupe d'objets",
                               now - datetime.timedelta(minutes=58))
            self.auto_tasks = []
            for index, (caption, name, society, user) in enumerate(AUTOMATION_TASKS):
                self.auto_tasks.append({
                    "caption": caption, "name": name, "society": society, "user": user,
                    "last": now - datetime.timedelta(days=1, minutes=15 * index),
                    "params": "Mode=Batch;Jours=%d" % (30 * (index + 1)),
                    "database": "oracle://prod/BRONTEL", "line_oid": "{A7000000-%04d}" % (index + 1),
                    "share_society": society if index == 0 else "", "auth": "local",
                    "group": "admin" if user == "admin" else "users",
                    "group_oid": "{B8000000-%04d}" % (index + 1) if index != 0 else "",
                    "publishing": "\\\\srv-pub\\automate\\%s" % name, "share_mode": index,
                    "organization": "Brontel Démo & Cie",
                })

    # ---------------------------------------------------------------- login
    def _session_for(self, sid):
        if not sid:
            raise ServerError(-1, MSG_AUTH_REQUIRED)
        session = self.sessions.get(sid)
        if session is None or not session.from_login:
            raise ServerError(-1000, MSG_SESSION_EXPIRED)
        return session

    @staticmethod
    def _credentials(params):
        return tuple(param_str(params, name) for name in ("username", "password", "society", "authdirectory", "group"))

    def _check_login(self, params):
        username, password, society, authdir, group = self._credentials(params)
        user = USERS.get(username)
        if user is None or user["password"] != password:
            raise ServerError(1, "Nom d'utilisateur ou mot de passe incorrect.")
        if society not in SOCIETIES:
            raise ServerError(1, "Société inconnue : %s" % society)
        if authdir and authdir not in [entry.split("=", 1)[0] for entry in AUTH_DIRECTORIES]:
            raise ServerError(1, "Annuaire d'authentification inconnu : %s" % authdir)
        if group and group not in [name for name, _ in user["groups"]]:
            raise ServerError(1, "L'utilisateur %s n'appartient pas au groupe %s" % (username, group))

    def _new_session(self, params, address):
        username, _, society, _, group = self._credentials(params)
        number = self._next_session
        self._next_session += 1
        sid = "%d-%s" % (number, secrets.token_hex(16).upper())
        self.sessions[sid] = Session(sid, username, society, "Moniteur", address, group=group,
                                     db_session=number % 50, from_login=True)
        return self.sessions[sid]

    def _context_struct(self, session):
        return {"username": session.user, "society": session.society, "group": session.group,
                "application": session.application}

    # ------------------------------------------------------------ the trace
    def _tick(self, ms):
        self._ticks += int(ms * TICKS_PER_MS)
        return self._ticks

    def _msg(self, category, source, text, kind=0, err=False, ms=1):
        return element("msg", {"ev": category | kind, "err": "1" if err else "0", "tag": "0",
                               "type": CATEGORY_NAMES.get(category, "Other"), "time": self._tick(ms),
                               "s": source, "m": text})

    def _push(self, message):
        self.trace_messages.append(message)
        del self.trace_messages[:-MAX_TRACE_MESSAGES]

    def _startup_messages(self):
        self._push(self._msg(CAT_MESSAGE, "Serveur",
                             "Serveur Brontel démarré (configuration « production & recette »)"))
        self._push(self._msg(CAT_DATASET, "Pool", "Pool de connexions ouvert : 4 connexions", ms=3))
        self._push(self._msg(CAT_RULES, "Regles", "Règle « Relance client » chargée (3 conditions)"))

    def fill_trace(self, count):
        """The trace replaced by count generated top-level messages of the
        demo's shape (every tenth an SQL block), beyond the usual cap."""
        with self.lock:
            messages = []
            for number in range(count):
                if number % 10 == 9:
                    messages.append(self._sql_block(1, "select NOM from CLIENT where ID = %d" % number, fetch=1))
                elif number % 10 == 4:
                    messages.append(self._msg(CAT_WEBREQUEST, "HttpServer", "POST trace.refreshtrace (127.0.0.1)",
                                              ms=0.5))
                else:
                    messages.append(self._msg(CAT_MESSAGE, "Generateur", "Message n°%d" % number, ms=0.3))
            self.trace_messages = messages

    def _sql_block(self, db_session, text, fetch, error=None):
        self._query_no += 1
        number = self._query_no
        source = "Query.%d" % number
        start = self._msg(CAT_QUERY, source, "Session:%d Query:%d %s" % (db_session, number, text),
                          kind=BLOCK_START, err=error is not None)
        start.append(self._msg(CAT_QUERY, source, "** Plan : INDEX RANGE SCAN CLIENT_SOCIETE", ms=0.2))
        start.append(self._msg(CAT_QUERY, source, "Paramètres : SOCIETE='Dupont & Fils'", ms=0.1))
        if error is None:
            end_text = "Query:%d Time:%d Fetch:%d" % (number, 4 + number % 7, fetch)
        else:
            end_text = "Query:%d Time:%d ErrorCode:%d ErrorMsg:%s" % (number, 12, error[0], error[1])
        start.append(self._msg(CAT_QUERY, source, end_text, kind=BLOCK_END, err=error is not None, ms=4))
        return start

    def _activity_batch(self):
        """What the traced session did since the last look: a script block
        holding SQL blocks and messages; every third batch also fails."""
        self._batch += 1
        batch = self._batch
        session = self.sessions.get(self.trace_sid)
        db_session = session.db_session if session else 0
        script = self._msg(CAT_SCRIPT, "Script", "Début du script « Facturation & relances » (lot %d)" % batch,
                           kind=BLOCK_START)
        script.append(self._sql_block(db_session, "select NOM, VILLE from CLIENT where SOCIETE = :SOCIETE",
                                      fetch=batch % 5 + 1))
        script.append(self._msg(CAT_MESSAGE, "Facturation",
                                "Facture n°%05d générée pour « Dupont & Fils » — 1 234,50 €" % batch))
        failed = batch % 3 == 0
        if failed:
            script.append(self._sql_block(db_session, "update FACTURE set ETAT = 2 where NUMERO = :NUMERO",
                                          fetch=0, error=(60, "Deadlock")))
            caption = "EDatabaseError [ORA-00060: interblocage détecté (lot %d)]" % batch
            script.append(self._msg(CAT_EXCEPTIONS, "Exception", caption, err=True))
            if self.exceptions_traced:
                self._add_exception(caption, ["TDbQuery.ExecSQL (dbquery.pas:530)",
                                              "TFacture.Valider (facture.pas:88)"])
        script.append(self._msg(CAT_SCRIPT, "Script", "Fin du script « Facturation & relances » (lot %d)" % batch,
                                kind=BLOCK_END, err=failed, ms=2))
        self._push(script)
        self._push(self._msg(CAT_INSTANCE, "Instance", "Création de TFacture oid={6B1E0A52-%04d}" % (100 + batch)))

    def _add_exception(self, caption, stack):
        self.exceptions.append((caption, list(stack)))
        del self.exceptions[:-MAX_EXCEPTIONS]

    # ------------------------------------------------------------- rights
    def _add_right(self, usrid, rtype, enabled=True, origin=False, oid="", classname="", attribute="",
                   method="", url="", expression=""):
        user = self._right_user(usrid)
        self._next_right += 1
        right = {"id": self._next_right, "type": rtype, "enabled": enabled, "origin": origin, "oid": oid,
                 "classname": classname, "attribute": attribute, "method": method, "url": url,
                 "expression": expression}
        user["rights"].append(right)
        return right

    def _right_user(self, usrid):
        for user in self.right_users:
            if user["id"] == usrid:
                return user
        raise ServerError(5, "Utilisateur inconnu : %d" % usrid)

    def _find_right(self, right_id):
        for user in self.right_users:
            for right in user["rights"]:
                if right["id"] == right_id:
                    return user, right
        raise ServerError(5, "Droit inconnu : %d" % right_id)

    @staticmethod
    def _right_fields(params):
        rtype = param_str(params, "type") or "fwrtRead"
        if rtype not in RIGHT_TYPES:
            raise ServerError(5, "Type de droit inconnu : %s" % rtype)
        return {"type": rtype, "enabled": _bool(param(params, "enabled", True)),
                "origin": _bool(param(params, "origin", False)),
                **{name: param_str(params, name).strip() if name == "expression" else param_str(params, name)
                   for name in ("oid", "classname", "attribute", "method", "url", "expression")}}

    # ------------------------------------------------------------ profiler
    def _all_functions(self):
        index = 0
        for unit, classes in PROFILER_UNITS:
            for cls, functions in classes:
                for function in functions:
                    yield index, unit, cls, function
                    index += 1

    @staticmethod
    def _address(index):
        return 0x00401000 + index * 0x120

    def _profile_activity(self):
        """While profiling runs, every request served calls the hooked code."""
        if not self.prof_running:
            return
        for hooked in self.prof_hooked:
            index = hooked["index"]
            calls = index % 3 + 1
            self_ticks = (index % 5 + 1) * TICKS_PER_MS // 1000 * calls
            # The client reads these as 32-bit integers: they stop at the top.
            for name, step in (("callcount", calls), ("selftickcount", self_ticks),
                               ("tickcount", self_ticks * 2 + TICKS_PER_MS // 200)):
                hooked[name] = min(hooked[name] + step, 2**31 - 1)

    # ---------------------------------------------------------- automation
    def _auto_message(self, level, sender, text, when=None):
        self.auto_messages.append((when or datetime.datetime.now().replace(microsecond=0), level, sender, text))
        del self.auto_messages[:-MAX_AUTOMATION_MESSAGES]

    def ipc_call(self, service, payload):
        """Runs one inter-process request and returns the reply stream's bytes:
        the result code first, an error text after a negative one."""
        reply = paramstream.Writer()
        with self.lock:
            try:
                reader = paramstream.Reader(payload)
                if service != AUTOMATION_SERVICE:
                    raise ServerError(-4, "Service inconnu : %d" % service)
                if reader.remaining < 4:
                    raise ServerError(-1, "Requête vide")
                self._automation(reader.integer(), reply)
            except ServerError as err:
                return paramstream.Writer().integer(err.code).string(err.message).bytes()
            except paramstream.StreamError as err:
                return paramstream.Writer().integer(-1).string(str(err)).bytes()
        return reply.bytes()

    def _automation(self, command, reply):
        if command == CMD_START:
            if self.auto_running:
                raise ServerError(-3, "Le serveur d'automate est déjà démarré.")
            self.auto_running = True
            self._auto_message(0, "TAutomateServer", "Serveur d'automate démarré")
            reply.integer(0)
        elif command == CMD_STOP:
            if not self.auto_running:
                raise ServerError(-3, "Le serveur d'automate est déjà arrêté.")
            self.auto_running = False
            self._auto_message(0, "TAutomateServer", "Serveur d'automate arrêté")
            reply.integer(0)
        elif command == CMD_NOTIFY:
            if not self.auto_running:
                raise ServerError(-2, "Le serveur d'automate est arrêté : notification refusée.")
            now = datetime.datetime.now().replace(microsecond=0)
            self._auto_message(3, "TScheduler",
                               "Notification reçue : vérification de %d tâches" % len(self.auto_tasks))
            for task in self.auto_tasks:
                task["last"] = now
                self._auto_message(0, "TScheduler",
                                   "Tâche « %s » exécutée pour %s" % (task["caption"], task["user"]))
            self._auto_message(1, "TTaskRunner",
                               "Tâche « Export comptable du jour » : fichier « export & cie.csv » verrouillé")
            reply.integer(0)
        elif command == CMD_TASKS:
            reply.integer(0).cardinal(len(self.auto_tasks))
            for task in self.auto_tasks:
                (reply.string(task["caption"]).string(task["name"]).string(task["society"]).string(task["user"])
                 .date_time(task["last"]).string(task["params"]).string(task["database"]).string(task["line_oid"])
                 .string(task["share_society"]).string(task["auth"]).string(task["group"])
                 .string(task["group_oid"]).string(task["publishing"]).integer(task["share_mode"])
                 .string(task["organization"]))
        elif command == CMD_MESSAGES:
            reply.integer(0).cardinal(len(self.auto_messages))
            for when, level, sender, text in self.auto_messages:
                reply.date_time(when).integer(level).string(sender).string(text)
        else:
            raise ServerError(-5, "Commande inconnue : %d" % command)

    # --------------------------------------------------------- HTTP calls
    def call(self, method, params, sid, query, address):
        """Runs one HTTP method. Returns a Python value for an XML-RPC reply or
        an element for a plain-XML reply; raises ServerError when refused."""
        method = method.lower()
        with self.lock:
            self._profile_activity()
            if self.trace_sid and method != "trace.refreshtrace":
                self._push(self._msg(CAT_WEBREQUEST, "HttpServer", "POST %s (%s)" % (method, address), ms=0.5))
            handler = _HANDLERS.get(method)
            if handler is None:
                raise ServerError(3, MSG_SERVICE_NOT_FOUND)
            stats = self.call_stats.setdefault(method, [0, 0])
            stats[0] += 1
            stats[1] += 1 + len(method) % 7
            family = method.split(".", 1)[0]
            session = self._session_for(sid) if family in ("trace", "profiler") else None
            return handler(self, params, session=session, sid=sid, query=query, address=address)

    # info. and portal.
    def info_configuration(self, params, **_):
        result = {"societies": list(SOCIETIES), "servername": "Brontel (serveur de test)", "version": "9.4.0",
                  "sessiontimeout": 20}
        result.update(self.node_fields)
        return result

    def portal_showlogin(self, params, **_):
        return {"auth_list": list(AUTH_DIRECTORIES), "title": "Portail Brontel"}

    def info_usergroups(self, params, **_):
        user = USERS.get(param_str(params, "username"))
        return [{"name": name, "caption": caption} for name, caption in (user["groups"] if user else [])]

    def info_login(self, params, **_):
        self._check_login(params)
        credentials = self._credentials(params)
        if credentials not in self._pending_logins:
            self._pending_logins.append(credentials)
            del self._pending_logins[:-20]
        return {"result": True, "username": credentials[0]}

    def info_context(self, params, sid, query, address, **_):
        if query.get("returnSID") == "1":
            credentials = self._credentials(params)
            if credentials not in self._pending_logins:
                raise ServerError(2, MSG_AUTH_REQUIRED)
            self._pending_logins.remove(credentials)
            session = self._new_session(params, address)
            reply = self._context_struct(session)
            reply["SIDC"] = Literal("SIDC", self._encrypt_sid(session.sid))
            return reply
        return self._context_struct(self._session_for(sid))

    def end_session(self, sid):
        """Ends the session sid names, as its logout would, and answers the
        refusal a call of it meets from then on (of a call without one, the
        refusal of a call without a session)."""
        with self.lock:
            self.info_logout({}, sid)
            try:
                self._session_for(sid)
            except ServerError as err:
                return err
            return ServerError(-1000, MSG_SESSION_EXPIRED)

    def info_logout(self, params, sid, **_):
        session = self.sessions.get(sid or "")
        if session is not None and session.from_login:
            del self.sessions[sid]
            if self.trace_sid == sid:
                self.trace_sid = ""
        return ok_result()

    # trace.
    def trace_refreshtrace(self, params, **_):
        if self.trace_sid:
            self._activity_batch()
        root = element("trace", {"count": len(self.trace_messages)})
        for message in self.trace_messages:
            root.append(message)
        return root

    def trace_starttrace(self, params, **_):
        sid = param_str(params, "sessionid")
        if sid not in self.sessions:
            raise ServerError(4, "Session inconnue : %s" % sid)
        self.trace_sid = sid
        self._push(self._msg(CAT_MESSAGE, "Trace", "Trace démarrée pour la session de %s" % self.sessions[sid].user))
        return ok_result()

    def trace_stoptrace(self, params, **_):
        if self.trace_sid:
            self._push(self._msg(CAT_MESSAGE, "Trace", "Trace arrêtée"))
        self.trace_sid = ""
        return ok_result()

    def trace_tracestarted(self, params, **_):
        return element("result", text=self.trace_sid or None)

    def trace_cleartrace(self, params, **_):
        self.trace_messages = []
        return ok_result()

    def trace_clearcaches(self, params, **_):
        return ok_result(cleared="objets")

    def trace_cleardbcaches(self, params, **_):
        self.db_sessions = [item for item in self.db_sessions if item["inuse"] > 0]
        return ok_result(cleared="sessions")

    def trace_clearformcaches(self, params, **_):
        return ok_result(cleared="écrans")

    def trace_dump(self, params, **_):
        lines = ["Dump mémoire du serveur Brontel",
                 "Mémoire allouée : %d octets" % (48_000_000 + 4096 * len(self.trace_messages)),
                 "Sessions : %d  —  Instances : %d" % (len(self.sessions), len(self.instances)),
                 "Cache des écrans & requêtes : 128 entrées"]
        lines += ["%-16s %8d %10d" % (cls, count, size) for cls, count, size in
                  (("TClient", 2_300, 1_104_000), ("TFacture", 9_120, 6_566_400), ("TStringList", 40_211, 2_573_504))]
        return element("dump", text="\r\n".join(lines))

    def _instance_element(self, inst, tag="instance"):
        session = self.sessions.get(inst["session"])
        attrs = {"Key": inst["key"], "Id": inst["id"], "Context": inst["trancontext"], "sessionid": inst["session"],
                 "ClassName": inst["cls"], "Caption": inst["caption"], "RefCount": inst["ref"],
                 "RefTech": inst["reftech"], "Transaction": inst["tran"], "TranContext": inst["trancontext"],
                 "DataBaseCTX": 1, "DataBaseURL": "oracle://prod/BRONTEL?user=app&pool=4",
                 "User": session.user if session else "", "State": 1 if inst["tran"] else 0}
        if inst["oid"]:
            attrs["oid"] = inst["oid"]
        return element(tag, attrs)

    def _visible_instances(self, params):
        wanted = param_str(params, "sessionid")
        return [inst for inst in self.instances
                if inst["session"] in self.sessions and (not wanted or inst["session"] == wanted)]

    def trace_instances(self, params, **_):
        return element("instances", children=[self._instance_element(i) for i in self._visible_instances(params)])

    def trace_instanceproperties(self, params, **_):
        key = param_str(params, "Key")
        inst = next((i for i in self.instances if i["key"] == key and i["session"] in self.sessions), None)
        if inst is None:
            raise ServerError(4, "Instance inconnue : %s" % key)
        root = element("properties")

        def prop(name, value, image, **flags):
            node = element("property", {"Name": name, "Value": value, "ImageIndex": image,
                                        **{k: "1" for k, v in flags.items() if v}})
            root.append(node)
            return node

        prop("Libellé", inst["caption"], 2)
        prop("Adresse", "(TAdresse)", 5)
        prop("Adresse:Ville", "Paris", 2, isChild=True)
        prop("Adresse:CodePostal", "75008", 2, isChild=True)
        prop("Solde", "1 234,50", 3, isModified=inst["tran"] != 0)
        prop("SoldeCalculé", "1 234,50 €", 3, isNoPersistent=True)
        prop("oidSociete", "{5A000000-0001}", 1, isRefOID=True)
        prop("FrameworkVersion", "9.4", 1, isFramework=True)
        linked = prop("Documents", "%d éléments" % 2, 7)
        roles = element("roleinstances")
        others = [i for i in self.instances if i is not inst and i["session"] == inst["session"]]
        if others:
            roles.append(element("roleinstance", {"oid": others[0]["oid"] or "{00000000-0000}"},
                                 children=[self._instance_element(others[0])]))
        roles.append(element("roleinstance", {"oid": "{6B1E0A52-9999}"}))
        linked.append(roles)
        return root

    def trace_databasesessions(self, params, **_):
        return element("sessions", children=[element("item", item) for item in self.db_sessions])

    def trace_transactions(self, params, **_):
        root = element("transactions")
        wanted = param_str(params, "sessionid")
        for sid, session in self.sessions.items():
            if wanted and sid != wanted:
                continue
            busy = [i for i in self.instances if i["session"] == sid and i["tran"]]
            if not busy:
                continue
            node = element("session", {"sessionid": sid, "user": session.user})
            for trancontext in sorted({i["trancontext"] for i in busy}):
                tran = element("transaction", {"id": "T%d" % trancontext, "trancontext": trancontext,
                                               "trancount": 1})
                for inst in busy:
                    if inst["trancontext"] == trancontext:
                        tran.append(element("instance", {"id": inst["id"], "ClassName": inst["cls"],
                                                         "oid": inst["oid"], "Caption": inst["caption"],
                                                         "DataBaseURL": "oracle://prod/BRONTEL?user=app&pool=4"}))
                node.append(tran)
            root.append(node)
        return root

    DATABASES = {
        "Production (Oracle & pool)": ["Connexion 1", "Connexion 2"],
        "Comptabilité (PostgreSQL)": ["Connexion 1"],
    }

    def trace_databases(self, params, **_):
        root = element("databases")
        for name, connections in self.DATABASES.items():
            root.append(element("database", {"name": name},
                                children=[element("connection", {"name": c}) for c in connections]))
        return root

    def trace_queries(self, params, **_):
        name = param_str(params, "value")
        root = element("queries", {"database": name})
        if name in self.DATABASES:
            for number, sql in enumerate(("select * from CLIENT where SOCIETE = :S & 1 = 1",
                                          "select * from FACTURE where ETAT < 2",
                                          "select * from CLIENT where SOCIETE = :S & 1 = 1"), start=1):
                root.append(element("query", {"session": number, "prepared": "Oui" if number != 2 else "Non",
                                              "sql": sql}))
        return root

    def trace_threads(self, params, **_):
        root = element("threads")
        for number, (priority, usage) in enumerate(((0, 12), (2, 40), (-1, 3)), start=1):
            root.append(element("item", {"id": 4000 + number, "priority": priority, "usage": usage}))
        root.append(element("pool", {"name": "Pool RPC"},
                            children=[element("item", {"id": 4100, "priority": 1, "usage": 7})]))
        return root

    def trace_serversessions(self, params, **_):
        root = element("sessions")
        for session in self.sessions.values():
            root.append(element("item", {"sid": session.sid, "user": session.user,
                                         "trancontext": session.trancontext, "state": session.state,
                                         "society": session.society, "application": session.application,
                                         "address": session.address}))
        return root

    def trace_deletesession(self, params, **_):
        sid = param_str(params, "value")
        if sid not in self.sessions:
            raise ServerError(4, "Session inconnue : %s" % sid)
        del self.sessions[sid]
        if self.trace_sid == sid:
            self.trace_sid = ""
        return ok_result()

    def trace_rights(self, params, **_):
        wanted = param_str(params, "sessionid")
        user_filter = self.sessions[wanted].user if wanted in self.sessions else None
        root = element("rights")
        for user in self.right_users:
            if wanted and user["username"] != user_filter:
                continue
            node = element("user", {"id": user["id"], "class": "TfwUserContext", "username": user["username"]})
            for right in user["rights"]:
                attrs = {"id": right["id"], "class": "TfwRight", "type": right["type"],
                         "enabled": "yes" if right["enabled"] else "no",
                         "origin": "yes" if right["origin"] else "no"}
                attrs.update({k: right[k] for k in ("oid", "classname", "attribute", "method", "url") if right[k]})
                item = element("right", attrs)
                if right["expression"]:
                    item.append(element("expression", text=right["expression"]))
                node.append(item)
            root.append(node)
        return root

    def trace_createright(self, params, **_):
        fields = self._right_fields(params)
        rtype = fields.pop("type")
        right = self._add_right(_int(param(params, "usrid", 0)), rtype, **fields)
        return ok_result(id=right["id"])

    def trace_updateright(self, params, **_):
        _, right = self._find_right(_int(param(params, "id", 0)))
        right.update(self._right_fields(params))
        return ok_result(id=right["id"])

    def trace_deleteright(self, params, **_):
        user, right = self._find_right(_int(param(params, "id", 0)))
        user["rights"].remove(right)
        return ok_result(id=right["id"])

    def trace_enableright(self, params, **_):
        _, right = self._find_right(_int(param(params, "id", 0)))
        right["enabled"] = not right["enabled"]
        return ok_result(id=right["id"], enabled="yes" if right["enabled"] else "no")

    def trace_criticals(self, params, **_):
        root = element("criticals")
        for number, (owner, info, locks, contention) in enumerate(
                (("TSessionManager", "Sessions", 1, 0), ("TDbPool", "Pool « production »", 0, 12),
                 ("TCacheEcrans", "Écrans & requêtes", 0, 3)), start=1):
            root.append(element("item", {"ownerclass": owner, "ownerinfo": info, "ownerid": 0x02A40000 + number * 64,
                                         "owningthread": 4000 + number if locks else 0, "lockcount": locks,
                                         "recursioncount": locks, "entrycount": 1000 * number,
                                         "contentioncount": contention}))
        return root

    def trace_exceptions(self, params, **_):
        root = element("exceptions")
        for caption, stack in self.exceptions:
            root.append(element("exception", {"caption": caption},
                                children=[element("sc", text=line) for line in stack]))
        return root

    def trace_startexceptions(self, params, **_):
        self.exceptions_traced = True
        return ok_result()

    def trace_stopexceptions(self, params, **_):
        self.exceptions_traced = False
        return ok_result()

    def trace_traceexceptionsstarted(self, params, **_):
        return element("result", text="1" if self.exceptions_traced else "0")

    def trace_codestats(self, params, **_):
        root = element("codestats")
        for method, (hits, total) in sorted(self.call_stats.items()):
            root.append(element("item", {"name": "TRpcService.%s" % method, "hit": hits, "time": total,
                                         "average": total // hits}))
        return root

    # profiler.
    def profiler_units(self, params, **_):
        return element("units", children=[element("unit", {"name": unit}) for unit, _ in PROFILER_UNITS])

    def _unit(self, name):
        for unit, classes in PROFILER_UNITS:
            if unit == name:
                return classes
        raise ServerError(6, "Unité inconnue : %s" % name)

    def profiler_classes(self, params, **_):
        classes = self._unit(param_str(params, "unit"))
        return element("classes", children=[element("class", {"name": cls}) for cls, _ in classes])

    def profiler_functions(self, params, **_):
        classes = dict(self._unit(param_str(params, "unit")))
        cls = param_str(params, "class")
        if cls not in classes:
            raise ServerError(6, "Classe inconnue : %s" % cls)
        return element("functions", children=[element("function", {"name": f}) for f in classes[cls]])

    def profiler_add(self, params, **_):
        unit, cls, function = (param_str(params, name) for name in ("unit", "class", "function"))
        classes = dict(self._unit(unit))
        if cls and cls not in classes:
            raise ServerError(6, "Classe inconnue : %s" % cls)
        if function and function not in classes.get(cls, ()):
            raise ServerError(6, "Fonction inconnue : %s" % function)
        known = {hooked["index"] for hooked in self.prof_hooked}
        for index, f_unit, f_cls, f_name in self._all_functions():
            if f_unit != unit or (cls and f_cls != cls) or (function and f_name != function) or index in known:
                continue
            self.prof_hooked.append({"index": index, "name": "%s.%s.%s" % (f_unit, f_cls, f_name),
                                     "callcount": 0, "selftickcount": 0, "tickcount": 0})
        return ok_result(hooked=len(self.prof_hooked))

    def profiler_clear(self, params, **_):
        self.prof_hooked = []
        self.prof_running = False
        return ok_result()

    def profiler_start(self, params, **_):
        self.prof_running = True
        return ok_result(hooked=len(self.prof_hooked))

    def profiler_stop(self, params, **_):
        self.prof_running = False
        return ok_result()

    def profiler_clearresult(self, params, **_):
        for hooked in self.prof_hooked:
            hooked.update(callcount=0, selftickcount=0, tickcount=0)
        return ok_result()

    def profiler_hookedfunctions(self, params, **_):
        root = element("functions", {"running": "1" if self.prof_running else "0"})
        for hooked in self.prof_hooked:
            root.append(element("function", {"function": hooked["name"], "selftickcount": hooked["selftickcount"],
                                             "tickcount": hooked["tickcount"], "callcount": hooked["callcount"],
                                             "address": self._address(hooked["index"])}))
        return root

    def profiler_find(self, params, **_):
        address = _int(param(params, "address", 0))
        root = element("result")
        for index, unit, _, _ in self._all_functions():
            if self._address(index) == address:
                # The server names the unit's file, as found in its sources.
                root.append(element("unit", text=unit + ".pas"))
                root.append(element("line", text=str(100 + 17 * index)))
        return root


_HANDLERS = {name.replace("_", ".", 1): getattr(ServerState, name) for name in dir(ServerState)
             if name.split("_", 1)[0] in ("info", "portal", "trace", "profiler") and "_" in name
             and callable(getattr(ServerState, name))}

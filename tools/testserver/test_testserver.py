#!/usr/bin/python3
"""End-to-end tests of the application-server stand-in: it is started on free
ports and spoken to with plain HTTP and TCP clients from the standard library."""

import base64
import datetime
import hashlib
import http.client
import json
import os
import re
import socket
import stat
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import xml.etree.ElementTree as ET
import xmlrpc.client

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import paramstream  # noqa: E402
import testserver  # noqa: E402

from cryptography.hazmat.primitives.ciphers import Cipher, modes  # noqa: E402

try:
    from cryptography.hazmat.decrepit.ciphers.algorithms import TripleDES  # noqa: E402
except ImportError:
    from cryptography.hazmat.primitives.ciphers.algorithms import TripleDES  # noqa: E402

PYTHON = "/usr/bin/python3"
SERVER = os.path.join(HERE, "testserver.py")
TIMEOUT = 10
BASE = "/app/server/rpc.vexa/"
LOGIN = {"username": "admin", "password": "admin", "society": "Tarvel", "authdirectory": "local",
         "group": "admin", "expireinterval": 0}


def write_key(folder, key=None, mode=0o600):
    path = os.path.join(folder, "sid.key")
    with open(path, "w") as handle:
        handle.write("  %s\n" % (key or os.urandom(24)).hex())
    os.chmod(path, mode)
    return path


def decipher_sidc(text, key):
    """Deciphered here, apart from the server's code: IV, then the padded id."""
    iv, cipher_text = base64.b64decode(text[:12]), base64.b64decode(text[12:])
    decryptor = Cipher(TripleDES(key), modes.CBC(iv)).decryptor()
    return (decryptor.update(cipher_text) + decryptor.finalize()).rstrip(b"\0").decode("ascii")


def run_server(args, env=None):
    return subprocess.run([PYTHON, SERVER] + args, capture_output=True, text=True, timeout=30, env=env)


class StandIn:
    """One running stand-in on free ports."""

    def __init__(self, folder, extra_args=()):
        self.key = os.urandom(24)
        self.log_path = os.path.join(folder, "requests.jsonl")
        key_file = write_key(folder, self.key)
        # stderr goes to a file: a full pipe nobody reads would stall the server.
        self.stderr_path = os.path.join(folder, "stderr.txt")
        with open(self.stderr_path, "w") as stderr:
            self.process = subprocess.Popen(
                [PYTHON, SERVER, "--http-port", "0", "--ipc-port", "0", "--sid-key-file", key_file,
                 "--request-log", self.log_path] + list(extra_args),
                stdout=subprocess.PIPE, stderr=stderr, text=True)
        line = self._ready_line()
        match = re.fullmatch(r"testserver ready http=(\d+) ipc=(\d+)\n", line)
        if not match:
            self.stop()
            with open(self.stderr_path) as stderr:
                raise RuntimeError("the stand-in did not start: %r %s" % (line, stderr.read()))
        self.http_port, self.ipc_port = int(match.group(1)), int(match.group(2))

    def _ready_line(self):
        result = []
        reader = threading.Thread(target=lambda: result.append(self.process.stdout.readline()), daemon=True)
        reader.start()
        reader.join(TIMEOUT)
        return result[0] if result else ""

    def stop(self):
        if self.process.poll() is None:
            try:
                connection = http.client.HTTPConnection("127.0.0.1", self.http_port, timeout=TIMEOUT)
                connection.request("POST", "/_control/shutdown")
                connection.getresponse().read()
                connection.close()
            except (OSError, AttributeError, http.client.HTTPException):
                pass
            try:
                self.process.wait(TIMEOUT)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(TIMEOUT)
        self.process.stdout.close()


class ServerTestCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.server = StandIn(cls.folder.name)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        with open(cls.server.stderr_path) as stderr:
            errors = stderr.read()
        cls.folder.cleanup()
        if errors:
            raise AssertionError("the stand-in wrote on stderr:\n" + errors)

    def setUp(self):
        self.http = self.connect()
        self.control("POST", "/_control/reset")
        self.control("DELETE", "/_control/log")

    def tearDown(self):
        self.http.close()

    # ----------------------------------------------------------- helpers
    def connect(self):
        return http.client.HTTPConnection("127.0.0.1", self.server.http_port, timeout=TIMEOUT)

    def control(self, verb, path, document=None):
        connection = self.connect()
        try:
            body = json.dumps(document) if document is not None else None
            connection.request(verb, path, body=body)
            response = connection.getresponse()
            return response.status, json.loads(response.read())
        finally:
            connection.close()

    def inject(self, *faults):
        status, reply = self.control("POST", "/_control/faults", {"faults": list(faults)})
        self.assertEqual(200, status, reply)

    def post(self, path, body=b"", connection=None, headers=None):
        connection = connection or self.http
        connection.request("POST", path, body=body, headers=headers or {})
        response = connection.getresponse()
        return response.status, response.read()

    def rpc(self, method, params=None, sid=None, reply_format="xmlrpc"):
        path = BASE + reply_format + "/" + method
        if sid is not None:
            path += ("&" if "?" in method else "?") + "SID=" + sid
        body = json.dumps(params, ensure_ascii=False).encode("utf-8") if params is not None else b""
        return self.post(path, body, headers={"Content-Type": "application/json; charset=utf-8"} if body else None)

    def xmlrpc(self, method, params=None, sid=None):
        status, body = self.rpc(method, params, sid)
        self.assertEqual(200, status)
        return xmlrpc.client.loads(body)[0][0]

    def rest(self, method, params=None, sid=None, expect_ok=True):
        status, body = self.rpc(method, params, sid, "rest")
        self.assertEqual(200, status)
        root = ET.fromstring(body)
        if expect_ok:
            self.assertEqual("0", root.get("status", "0"), body)
        return root

    def login(self):
        self.xmlrpc("info.login", LOGIN)
        status, body = self.rpc("info.context?returnSID=1", LOGIN)
        self.assertEqual(200, status)
        return decipher_sidc(ET.fromstring(body).find(".//SIDC").text, self.server.key)

    def log(self):
        return self.control("GET", "/_control/log")[1]["entries"]

    def ipc_socket(self):
        return socket.create_connection(("127.0.0.1", self.server.ipc_port), timeout=TIMEOUT)


def command_payload(command):
    return struct.pack("<i", command)


def read_reply(sock):
    """One framed reply: a signed big-endian length, then the payload."""
    length = struct.unpack(">i", recv_exact(sock, 4))[0]
    return recv_exact(sock, length)


def recv_exact(sock, count):
    data = b""
    while len(data) < count:
        chunk = sock.recv(count - len(data))
        if not chunk:
            raise ConnectionError("closed after %d of %d bytes" % (len(data), count))
        data += chunk
    return data


def recv_all(sock):
    data = b""
    while True:
        chunk = sock.recv(65536)
        if not chunk:
            return data
        data += chunk


class Stream:
    """Reads the little-endian values of a reply, independently of the server's reader."""

    def __init__(self, data):
        self.data, self.pos = data, 0

    def take(self, fmt):
        value = struct.unpack_from(fmt, self.data, self.pos)[0]
        self.pos += struct.calcsize(fmt)
        return value

    def integer(self):
        return self.take("<i")

    def text(self):
        count = self.integer()
        value = self.data[self.pos:self.pos + max(count, 0)].decode("utf-8")
        self.pos += max(count, 0)
        return value

    def date_time(self):
        return datetime.datetime(1899, 12, 30) + datetime.timedelta(days=self.take("<d"))

    def at_end(self):
        return self.pos == len(self.data)


def decode_tasks(data):
    stream = Stream(data)
    assert stream.integer() == 0
    tasks = []
    for _ in range(stream.take("<I")):
        values = [stream.text() for _ in range(4)] + [stream.date_time()]
        values += [stream.text() for _ in range(8)] + [stream.integer(), stream.text()]
        tasks.append(values)
    assert stream.at_end()
    return tasks


def decode_messages(data):
    stream = Stream(data)
    assert stream.integer() == 0
    messages = [(stream.date_time(), stream.integer(), stream.text(), stream.text())
                for _ in range(stream.take("<I"))]
    assert stream.at_end()
    return messages


class EncodingTest(unittest.TestCase):
    """The byte forms the client's own encoders must match."""

    def test_parameter_stream_values(self):
        cases = [
            ("text été", paramstream.Writer().string("été"), b"\x05\x00\x00\x00\xc3\xa9t\xc3\xa9"),
            ("empty text", paramstream.Writer().string(""), b"\x00\x00\x00\x00"),
            ("integer 3", paramstream.Writer().integer(3), b"\x03\x00\x00\x00"),
            ("double variant", paramstream.Writer().variant(5, 1.5), b"\x05\x00\x00\x00" + struct.pack("<d", 1.5)),
            ("boolean", paramstream.Writer().boolean(True), b"\x01\x00\x00\x00"),
            ("int64 variant alone", paramstream.Writer().variant(20), b"\x14\x00\x00\x00"),
        ]
        for name, writer, expected in cases:
            with self.subTest(name):
                self.assertEqual(expected, writer.bytes())

    def test_parameter_stream_reading(self):
        reader = paramstream.Reader(b"\x05\x00\x00\x00\xc3\xa9t\xc3\xa9\xff\xff\xff\xff" + b"\x05\x00\x00\x00"
                                    + struct.pack("<d", 1.5) + b"\x04\x00\x00\x00" + struct.pack("<d", 2.0)
                                    + b"\x08\x00\x00\x00ab")
        self.assertEqual("été", reader.string())
        self.assertEqual("", reader.string())  # a negative count is the empty text
        self.assertEqual((5, 1.5), reader.variant())
        self.assertEqual((5, 2.0), reader.variant())  # a single comes back as a double
        self.assertEqual("ab\0\0\0\0\0\0", reader.string())  # counted past the end: zeros
        with self.assertRaisesRegex(paramstream.StreamError, "^TParamStream.ReadVariant Unsupported variant type 20$"):
            paramstream.Reader(b"\x14\x00\x00\x00").variant()
        with self.assertRaisesRegex(paramstream.StreamError, "^String Size excced$"):
            paramstream.Reader(struct.pack("<i", 209_715_201)).string()

    def test_forwarding_body(self):
        self.assertEqual("AwAAAA==", paramstream.serialize(b"\x03\x00\x00\x00"))
        self.assertEqual(b"\x03\x00\x00\x00", paramstream.unserialize("AwAAAA=="))
        wrapped = paramstream.serialize(bytes(49))
        self.assertEqual((64, "\r\n", 4), (wrapped.index("\r\n"), wrapped[64:66], len(wrapped) - 66))
        self.assertTrue(paramstream.serialize(bytes(48)).endswith("\r\n"))
        self.assertEqual(bytes(49), paramstream.unserialize(wrapped))

    def test_tcp_frame(self):
        frame = paramstream.frame_request(11, 0, 0, b"\x03\x00\x00\x00")
        self.assertEqual(bytes.fromhex("0000000b 00000000 00000000 00000004 03000000"), frame)
        self.assertEqual(16, len(paramstream.frame_request(11, 0, 0, b"")))

    def test_request_targets(self):
        cases = [
            ("/app/server/rpc.vexa/rest/trace.dump", "rest", "trace.dump", {}),
            ("/app/server/rpc.vexa/rest/trace.dump?SID=a+b%2Fc", "rest", "trace.dump", {"SID": "a b/c"}),
            ("/server/rpc.vexa/xmlrpc/info.context?returnSID=1?SID=42", "xmlrpc", "info.context",
             {"returnSID": "1", "SID": "42"}),
            ("/app?x=1/server/rpc.vexa//trace.dump&SID=7", "", "trace.dump", {"x": "1", "SID": "7"}),
            ("/appxmlrpc?x=1/server/rpc.vexa//info.login", "xmlrpc", "info.login", {"x": "1"}),
        ]
        for target, reply_format, method, query in cases:
            with self.subTest(target):
                route = testserver.parse_target(target)
                self.assertEqual(("rpc", reply_format, method, query),
                                 (route["kind"], route["format"], route["method"], route["query"]))
        self.assertEqual("ipc", testserver.parse_target("/app/ipc?request=11&command=3&SID=0")["kind"])


class KeySettingTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.env = {k: v for k, v in os.environ.items() if k != "MONITEUR_SID_KEY_FILE"}
        self.env["XDG_CONFIG_HOME"] = self.folder.name

    def tearDown(self):
        self.folder.cleanup()

    def test_refuses_to_start_without_a_usable_key(self):
        bad_length = os.path.join(self.folder.name, "short.key")
        with open(bad_length, "w") as handle:
            handle.write("abcd")
        os.chmod(bad_length, 0o600)
        open_key = write_key(tempfile.mkdtemp(dir=self.folder.name), mode=0o644)
        cases = [
            ([], "no session-id key file at %s" % os.path.join(self.folder.name, "moniteur", "sid.key")),
            (["--sid-key-file", bad_length], "must hold exactly 48 hexadecimal characters"),
            (["--sid-key-file", open_key], "is open to other users (mode 644)"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                result = run_server(["--http-port", "0", "--ipc-port", "0"] + args, self.env)
                self.assertEqual(2, result.returncode)
                self.assertIn(message, result.stderr)
                self.assertEqual("", result.stdout)

    def test_key_file_named_by_the_environment(self):
        key = os.urandom(24)
        self.env["MONITEUR_SID_KEY_FILE"] = write_key(self.folder.name, key)
        # A scenario that does not parse stops the start after the key was accepted.
        scenario = os.path.join(self.folder.name, "bad.json")
        with open(scenario, "w") as handle:
            handle.write('{"kind": "no-such-kind"}')
        result = run_server(["--http-port", "0", "--ipc-port", "0", "--scenario", scenario], self.env)
        self.assertEqual(2, result.returncode)
        self.assertIn("unknown fault kind 'no-such-kind'", result.stderr)
        self.assertNotIn(key.hex(), result.stderr)


class LoginRoadTest(ServerTestCase):
    def test_login_then_trace_with_the_deciphered_session(self):
        configuration = self.xmlrpc("info.configuration")
        self.assertIn("Tarvel", configuration["societies"])
        auth = self.xmlrpc("portal.showlogin")["auth_list"]
        self.assertEqual("local=Annuaire local", auth[0])
        groups = self.xmlrpc("info.usergroups", {"username": "admin", "society": "Tarvel"})
        self.assertEqual({"name": "admin", "caption": "Administrateurs"}, groups[0])
        self.assertEqual([], self.xmlrpc("info.usergroups", {"username": "personne", "society": "Tarvel"}))

        self.xmlrpc("info.login", LOGIN)
        status, body = self.rpc("info.context?returnSID=1", LOGIN)
        self.assertEqual(200, status)
        sidc = ET.fromstring(body).find(".//SIDC").text
        self.assertRegex(sidc, r"^[A-Za-z0-9+/]{11}=[A-Za-z0-9+/=]+$")
        sid = decipher_sidc(sidc, self.server.key)
        self.assertRegex(sid, r"^\d+-[0-9A-F]{32}$")

        trace = self.rest("trace.refreshtrace", sid=sid)
        self.assertEqual("trace", trace.tag)
        self.assertGreater(len(trace), 0)
        # A second context call with the same credentials gets nothing: the login was used.
        status, body = self.rpc("info.context?returnSID=1", LOGIN)
        self.assertEqual(xmlrpc.client.Fault, type(self._fault_of(body)))
        self.assertTrue(any(e["method"] == "info.context" and e["sid"] is None for e in self.log()))

    def _fault_of(self, body):
        try:
            xmlrpc.client.loads(body)
        except xmlrpc.client.Fault as fault:
            return fault
        return None

    def test_refusals(self):
        fault = self._fault_of(self.rpc("info.login", dict(LOGIN, password="faux"))[1])
        self.assertEqual((1, "Nom d'utilisateur ou mot de passe incorrect."), (fault.faultCode, fault.faultString))
        fault = self._fault_of(self.rpc("info.login", dict(LOGIN, group="dev2"))[1])
        self.assertEqual("L'utilisateur admin n'appartient pas au groupe dev2", fault.faultString)
        # Credentials that did not log in get no session id.
        fault = self._fault_of(self.rpc("info.context?returnSID=1", dict(LOGIN, username="dupont"))[1])
        self.assertEqual("Le service requiert une authentification.", fault.faultString)
        cases = [
            (None, "-1", "Le service requiert une authentification."),
            ("1-FFFF", "-1000", "La session a expiré."),
            # A demo session seen in the lists is not a login: it cannot call.
            ("1001-7F3A2C10B84E4D1A9C5E6F7081920A3B", "-1000", "La session a expiré."),
        ]
        for sid, status, message in cases:
            with self.subTest(sid=sid):
                root = self.rest("trace.instances", {"sessionid": ""}, sid=sid, expect_ok=False)
                self.assertEqual(("result", status, message), (root.tag, root.get("status"), root.findtext("error")))

    def test_second_attempt_query_and_logout(self):
        sid = self.login()
        self.xmlrpc("info.login", LOGIN)
        # The caller puts "?SID=" after a method that holds its own query.
        status, body = self.post(BASE + "xmlrpc/info.context?returnSID=1?SID=" + sid, json.dumps(LOGIN).encode())
        second = decipher_sidc(ET.fromstring(body).find(".//SIDC").text, self.server.key)
        self.assertNotEqual(sid, second)
        self.assertEqual("0", self.rest("info.logout", sid=sid).get("status"))
        self.assertEqual("-1000", self.rest("trace.dump", sid=sid, expect_ok=False).get("status"))
        self.assertEqual("dump", self.rest("trace.dump", sid=second).tag)
        unknown = self.rest("trace.nosuchmethod", sid=second, expect_ok=False)
        self.assertEqual("XML-RPC: Le service n'est pas disponible.", unknown.findtext("error"))

    def test_requests_share_one_kept_alive_connection(self):
        self.xmlrpc("info.configuration")
        first = self.http.sock
        self.xmlrpc("portal.showlogin")
        self.assertIs(first, self.http.sock)


class ServicesDocumentTest(ServerTestCase):
    def test_document_names_the_ipc_listener(self):
        self.http.request("GET", "/App/server/rpc.vexa/info.services",
                          headers={"Host": "LocalHost:%d" % self.server.http_port, "Accept": "application/xml"})
        response = self.http.getresponse()
        root = ET.fromstring(response.read())
        self.assertEqual(200, response.status)
        service = root.find("service")
        self.assertEqual(("services", "App", "localhost:%d" % self.server.http_port, "ipcTCP"),
                         (root.tag, service.get("name"), service.get("host"), service.get("IPCMode")))
        settings = {c.get("name"): c.get("value") for c in service.findall("configuration")}
        self.assertEqual({"tcpAddress": "127.0.0.1", "tcpPort": str(self.server.ipc_port)}, settings)


class TraceStateTest(ServerTestCase):
    def setUp(self):
        super().setUp()
        self.sid = self.login()

    def test_messages_accumulate_while_the_trace_runs(self):
        self.assertEqual("", self.rest("trace.tracestarted", sid=self.sid).text or "")
        before = len(self.rest("trace.refreshtrace", sid=self.sid))
        self.assertEqual(before, len(self.rest("trace.refreshtrace", sid=self.sid)))  # nothing runs yet
        self.rest("trace.starttrace", {"sessionid": self.sid}, sid=self.sid)
        self.assertEqual(self.sid, self.rest("trace.tracestarted", sid=self.sid).text)
        for _ in range(3):
            trace = self.rest("trace.refreshtrace", sid=self.sid)
        self.assertGreater(len(trace), before + 3)
        script = [m for m in trace if m.get("s") == "Script"][0]
        self.assertEqual(0x01000000 | 0x5, int(script.get("ev")))
        self.assertEqual(0x01000000 | 0xA, int(script[-1].get("ev")))
        queries = [m for m in trace.iter("msg") if m.get("s").startswith("Query")]
        first_line = queries[0].get("m")
        self.assertRegex(first_line, r"^Session:\d+ Query:\d+ select ")
        self.assertTrue(any(re.search(r"Time:\d+ Fetch:\d+$", q.get("m")) for q in queries))
        failed = [q for q in queries if "ErrorCode:" in q.get("m")]
        self.assertTrue(failed and "ErrorMsg:Deadlock" in failed[0].get("m"))
        self.assertTrue(any("&" in m.get("m") and "é" in m.get("m") for m in trace.iter("msg")))
        times = [int(m.get("time")) for m in trace.iter("msg")]
        self.assertEqual(sorted(times), times)
        self.assertTrue(any(m.get("s") == "HttpServer" for m in trace))

        self.rest("trace.stoptrace", {"sessionid": self.sid}, sid=self.sid)
        self.rest("trace.cleartrace", sid=self.sid)
        self.assertEqual(0, len(self.rest("trace.refreshtrace", sid=self.sid)))
        self.assertEqual("Session inconnue : nul",
                         self.rest("trace.starttrace", {"sessionid": "nul"}, sid=self.sid, expect_ok=False)
                         .findtext("error"))

    def test_instances_of_two_sessions_with_properties(self):
        instances = self.rest("trace.instances", {"sessionid": ""}, sid=self.sid)
        self.assertEqual(2, len({i.get("sessionid") for i in instances}))
        self.assertTrue(any(i.get("oid") is None for i in instances))
        one_session = self.rest("trace.instances", {"sessionid": instances[0].get("sessionid")}, sid=self.sid)
        self.assertEqual(3, len(one_session))
        properties = self.rest("trace.instanceproperties", {"Key": instances[0].get("Key")}, sid=self.sid)
        names = [p.get("Name") for p in properties]
        self.assertIn("Adresse:Ville", names)
        documents = properties.find("property[@Name='Documents']")
        roles = documents.find("roleinstances")
        self.assertEqual(2, len(roles))
        self.assertEqual("instance", roles[0][0].tag)
        self.assertEqual(0, len(roles[1]))
        transactions = self.rest("trace.transactions", {"sessionid": ""}, sid=self.sid)
        busy = [i for i in instances if i.get("Transaction") != "0"]
        self.assertEqual({"255"}, {i.get("Transaction") for i in busy})
        self.assertEqual(sorted(i.get("Id") for i in busy),
                         sorted(i.get("id") for i in transactions.iter("instance")))

    def test_other_tabs_answer_items(self):
        cases = [("trace.databasesessions", "item", 3), ("trace.threads", "item", 4),
                 ("trace.serversessions", "item", 3), ("trace.criticals", "item", 3),
                 ("trace.exceptions", "exception", 2), ("trace.databases", "database", 2)]
        for method, tag, count in cases:
            with self.subTest(method):
                self.assertEqual(count, len(list(self.rest(method, sid=self.sid).iter(tag))))
        self.assertIn("Mémoire allouée", self.rest("trace.dump", sid=self.sid).text)
        queries = self.rest("trace.queries", {"value": "Production (Oracle & pool)"}, sid=self.sid)
        self.assertEqual(3, len(queries))
        self.rest("trace.cleardbcaches", sid=self.sid)
        self.assertEqual(2, len(self.rest("trace.databasesessions", sid=self.sid)))
        self.rest("trace.deletesession", {"value": "1002-0C1D2E3F405162738495A6B7C8D9EAFB"}, sid=self.sid)
        self.assertEqual(2, len(self.rest("trace.serversessions", sid=self.sid)))
        stats = {i.get("name"): int(i.get("hit")) for i in self.rest("trace.codestats", sid=self.sid)}
        self.assertEqual(2, stats["TRpcService.trace.databasesessions"])
        self.assertEqual("0", self.rest("trace.traceexceptionsstarted", sid=self.sid).text)
        self.rest("trace.startexceptions", sid=self.sid)
        self.assertEqual("1", self.rest("trace.traceexceptionsstarted", sid=self.sid).text)

    def test_rights_change_on_the_server(self):
        def rights_of(username):
            users = self.rest("trace.rights", {"sessionid": ""}, sid=self.sid)
            return [r for u in users if u.get("username") == username for r in u]

        right = {"id": 0, "class": "TfwRight", "usrid": 3, "type": "fwrtUpdate", "enabled": True, "origin": False,
                 "oid": "", "classname": "TFacture", "attribute": "Montant", "method": "", "url": "",
                 "expression": "  Self.Etat < 2 \r\n"}
        before = len(rights_of("martin"))
        new_id = self.rest("trace.createright", right, sid=self.sid).get("id")
        created = [r for r in rights_of("martin") if r.get("id") == new_id][0]
        self.assertEqual(("fwrtUpdate", "yes", "no", "Montant", "Self.Etat < 2"),
                         (created.get("type"), created.get("enabled"), created.get("origin"),
                          created.get("attribute"), created.findtext("expression")))
        self.rest("trace.updateright", dict(right, id=int(new_id), attribute="Remise"), sid=self.sid)
        self.rest("trace.enableright", dict(right, id=int(new_id)), sid=self.sid)
        changed = [r for r in rights_of("martin") if r.get("id") == new_id][0]
        self.assertEqual(("Remise", "no"), (changed.get("attribute"), changed.get("enabled")))
        self.rest("trace.deleteright", dict(right, id=int(new_id)), sid=self.sid)
        self.assertEqual(before, len(rights_of("martin")))
        cases = [("trace.createright", dict(right, type="fwrtNothing"), "Type de droit inconnu : fwrtNothing"),
                 ("trace.createright", dict(right, usrid=99), "Utilisateur inconnu : 99"),
                 ("trace.deleteright", dict(right, id=int(new_id)), "Droit inconnu : %s" % new_id)]
        for method, params, message in cases:
            with self.subTest(message):
                self.assertEqual(message, self.rest(method, params, sid=self.sid, expect_ok=False).findtext("error"))


class TraceFillTest(ServerTestCase):
    def test_fill_beyond_the_cap_and_the_rules_message(self):
        sid = self.login()
        rules = [m for m in self.rest("trace.refreshtrace", sid=sid) if m.get("type") == "Rules"]
        self.assertEqual([str(0x80000000)], [m.get("ev") for m in rules])
        status, reply = self.control("POST", "/_control/trace", {"messages": 100000})
        self.assertEqual((200, 100000), (status, reply["messages"]))
        trace = self.rest("trace.refreshtrace", sid=sid)
        self.assertEqual(100000, len(trace))
        self.assertEqual(3, len(trace[9]))  # an SQL block: two lines and its end
        for wrong in ({"messages": 100001}, {"messages": -1}, {"messages": "10"}, {}):
            self.assertEqual(400, self.control("POST", "/_control/trace", wrong)[0])


class ProfilerTest(ServerTestCase):
    def test_profiling_reports_counts_of_hooked_functions(self):
        sid = self.login()
        units = [u.get("name") for u in self.rest("profiler.units", sid=sid)]
        self.assertIn("dbquery", units)
        classes = [c.get("name") for c in self.rest("profiler.classes", {"unit": "dbquery"}, sid=sid)]
        functions = self.rest("profiler.functions", {"unit": "dbquery", "class": classes[0]}, sid=sid)
        self.assertEqual(0, len(self.rest("profiler.classes", {"unit": "uq7utils"}, sid=sid)))
        self.rest("profiler.clear", sid=sid)
        self.rest("profiler.add", {"unit": "dbquery", "class": classes[0], "function": ""}, sid=sid)
        self.rest("profiler.add", {"unit": "srvsession", "class": "TUserContext", "function": "Login"}, sid=sid)
        self.rest("profiler.start", sid=sid)
        for _ in range(3):
            hooked = self.rest("profiler.hookedfunctions", sid=sid)
        self.assertEqual(len(functions) + 1, len(hooked))
        self.assertTrue(all(int(f.get("callcount")) > 0 and int(f.get("selftickcount")) > 0 for f in hooked))
        self.rest("profiler.stop", sid=sid)
        frozen = [f.attrib for f in self.rest("profiler.hookedfunctions", sid=sid)]
        self.assertEqual(frozen, [f.attrib for f in self.rest("profiler.hookedfunctions", sid=sid)])
        found = self.rest("profiler.find", {"address": int(hooked[0].get("address"))}, sid=sid)
        self.assertEqual("dbquery.pas", found.findtext("unit"))
        self.assertGreater(int(found.findtext("line")), 0)
        self.assertIsNone(self.rest("profiler.find", {"address": 1}, sid=sid).find("unit"))
        self.rest("profiler.clearresult", sid=sid)
        self.assertEqual({"0"}, {f.get("callcount") for f in self.rest("profiler.hookedfunctions", sid=sid)})


    def test_find_places_functions_in_the_demo_sources(self):
        sid = self.login()
        functions = [f.get("name") for f in
                     self.rest("profiler.functions", {"unit": "dbquery", "class": "TDbQuery"}, sid=sid)]
        self.assertIn("Open (const SQL: string)", functions)
        self.rest("profiler.clear", sid=sid)
        self.rest("profiler.add", {"unit": "dbquery", "class": "TDbQuery", "function": "Open (const SQL: string)"},
                  sid=sid)
        hooked = self.rest("profiler.hookedfunctions", sid=sid)
        self.assertEqual(1, len(hooked))
        found = self.rest("profiler.find", {"address": int(hooked[0].get("address"))}, sid=sid)
        source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "demosrc", found.findtext("unit"))
        with open(source) as lines:
            text = lines.read().split("\n")
        self.assertEqual("procedure TDbQuery.Open(const SQL: string);", text[int(found.findtext("line")) - 1])
        dof = os.path.join(os.path.dirname(source), "demo.dof")
        self.assertTrue(os.path.isfile(dof))


class AutomationTest(ServerTestCase):
    def test_commands_over_one_tcp_connection(self):
        with self.ipc_socket() as sock:
            def send(command):
                sock.sendall(struct.pack(">IIiI", 11, 0, 0, 4) + command_payload(command))
                return read_reply(sock)

            tasks = decode_tasks(send(3))
            self.assertEqual(3, len(tasks))
            self.assertEqual(("Relances & impayés", "RelancesImpayes"), tuple(tasks[0][:2]))
            before = len(decode_messages(send(4)))
            self.assertEqual(struct.pack("<i", 0), send(0))  # start
            refused = Stream(send(0))
            self.assertEqual((-3, "Le serveur d'automate est déjà démarré."), (refused.integer(), refused.text()))
            self.assertEqual(struct.pack("<i", 0), send(2))  # notify runs every task
            self.assertEqual(struct.pack("<i", 0), send(1))  # stop
            messages = decode_messages(send(4))
            self.assertGreater(len(messages), before + 3)
            self.assertIn("Serveur d'automate démarré", [m[3] for m in messages])
            self.assertEqual({0, 1, 2, 3}, {m[1] for m in messages})
            refreshed = decode_tasks(send(3))
            self.assertGreater(refreshed[0][4], tasks[0][4])
            unknown = Stream(send(9))
            self.assertEqual((-5, "Commande inconnue : 9"), (unknown.integer(), unknown.text()))
        entries = [e for e in self.log() if e["transport"] == "ipc-tcp"]
        self.assertEqual([3, 4, 0, 0, 2, 1, 4, 3, 9], [e["command"] for e in entries])
        self.assertEqual(("AwAAAA==", 11, -3), (entries[0]["body"], entries[0]["service"], entries[3]["result"]))

    def test_commands_forwarded_over_http(self):
        zero = struct.pack("<i", 0)
        cases = [("/app/ipc?request=11&command=0&SID=0", 0, lambda r: self.assertEqual(zero, r)),
                 ("/app/ipc", 2, lambda r: self.assertEqual(zero, r)),
                 ("/app/server/rpc.vexa/ipc?request=11&command=1", 1, lambda r: self.assertEqual(zero, r)),
                 ("/app/ipc?request=11&command=3&SID=0", 3, lambda r: self.assertEqual(3, len(decode_tasks(r)))),
                 ("/ipc?command=4", 4, lambda r: self.assertIn(
                     "Serveur d'automate arrêté", [m[3] for m in decode_messages(r)]))]
        for path, command, check in cases:
            with self.subTest(path):
                status, reply = self.post(path, base64.b64encode(command_payload(command)))
                self.assertEqual(200, status)
                check(reply)
        # Stopped now: a second stop is refused, sent as the client's wrapped base64.
        status, reply = self.post("/app/ipc?request=11&command=1&SID=0", b"AQAA\r\nAA==\r\n")
        refused = Stream(reply)
        self.assertEqual((200, -3, "Le serveur d'automate est déjà arrêté."),
                         (status, refused.integer(), refused.text()))
        status, reply = self.post("/app/ipc?request=12", b"AAAAAA==")
        refused = Stream(reply)
        self.assertEqual((-4, "Service inconnu : 12"), (refused.integer(), refused.text()))
        forwarded = [e for e in self.log() if e["transport"] == "ipc-http"]
        self.assertEqual([0, 2, 1, 3, 4, 1, 0], [e["command"] for e in forwarded])
        self.assertEqual(({"request": "11", "command": "0", "SID": "0"}, "0", "AAAAAA=="),
                         (forwarded[0]["query"], forwarded[0]["sid"], forwarded[0]["body"]))
        self.assertEqual([0, 0, 0, 0, 0, -3, -4], [e["result"] for e in forwarded])


class FaultTest(ServerTestCase):
    def test_http_faults_each_kind_once(self):
        cases = [
            ({"kind": "fault", "code": 42, "message": "Panne simulée"},
             lambda s, b: self.assertEqual((42, "Panne simulée"), self._fault(b))),
            ({"kind": "error-status", "status": 5, "message": "Refusé"},
             lambda s, b: self.assertEqual(("5", "Refusé"), (ET.fromstring(b).get("status"),
                                                            ET.fromstring(b).findtext("error")))),
            ({"kind": "http-status", "status": 500, "body": "boom"},
             lambda s, b: self.assertEqual((500, b"boom"), (s, b))),
            ({"kind": "delay", "seconds": 0.05},
             lambda s, b: self.assertIn("societies", xmlrpc.client.loads(b)[0][0])),
            ({"kind": "malformed"},
             lambda s, b: self.assertRaises(ET.ParseError, ET.fromstring, b)),
            ({"kind": "non-numeric", "attribute": "", "value": "douze"},
             lambda s, b: self.assertIn("<int>douze</int>", b.decode())),
        ]
        for fault, check in cases:
            with self.subTest(fault["kind"]):
                self.inject(dict(fault, method="info.configuration"))
                check(*self.rpc("info.configuration"))
                self.assertIn("societies", self.xmlrpc("info.configuration"))  # fired once only
        redirected = dict(method="info.configuration", kind="http-status", status=302, location="/ailleurs")
        self.inject(redirected)
        self.http.request("POST", BASE + "xmlrpc/info.configuration")
        response = self.http.getresponse()
        response.read()
        self.assertEqual((302, "/ailleurs"), (response.status, response.getheader("Location")))
        kinds = [e["fault"] for e in self.log() if e["fault"]]
        self.assertEqual(["fault", "error-status", "http-status", "delay", "malformed", "non-numeric",
                          "http-status"], kinds)

    def test_session_end_ends_the_session_the_request_names(self):
        # The session ends as the request arrives: that request and every
        # later one of it meet the refusal of an unknown session; another
        # session goes on, and a request without one is refused as ever.
        sid, other = self.login(), self.login()
        self.inject({"method": "trace.threads", "kind": "session-end"},
                    {"method": "info.context", "kind": "session-end"},
                    {"method": "info.configuration", "kind": "session-end"})
        for method in ("trace.threads", "trace.dump"):
            with self.subTest(method):
                root = self.rest(method, sid=sid, expect_ok=False)
                self.assertEqual(("-1000", "La session a expiré."), (root.get("status"), root.findtext("error")))
        self.assertEqual("0", self.rest("trace.threads", sid=other).get("status", "0"))
        self.assertEqual((-1000, "La session a expiré."), self._fault(self.rpc("info.context", sid=other)[1]))
        self.assertEqual((-1, "Le service requiert une authentification."),
                         self._fault(self.rpc("info.configuration")[1]))
        self.assertEqual("-1000", self.rest("trace.dump", sid=other, expect_ok=False).get("status"))
        kinds = [(e["method"], e["fault"]) for e in self.log() if e["fault"]]
        self.assertEqual([("trace.threads", "session-end"), ("info.context", "session-end"),
                          ("info.configuration", "session-end")], kinds)

    def _fault(self, body):
        with self.assertRaises(xmlrpc.client.Fault) as caught:
            xmlrpc.client.loads(body)
        return caught.exception.faultCode, caught.exception.faultString

    def test_closed_and_truncated_replies(self):
        sid = self.login()
        self.inject({"method": "trace.dump", "kind": "close"})
        with self.assertRaises((http.client.RemoteDisconnected, ConnectionError)):
            self.rpc("trace.dump", sid=sid, reply_format="rest")
        self.http.close()
        self.inject({"method": "trace.criticals", "kind": "non-numeric", "attribute": "OwnerID", "value": "zz"})
        criticals = self.rest("trace.criticals", sid=sid)
        self.assertEqual({"zz"}, {i.get("ownerid") for i in criticals})
        self.inject({"method": "trace.threads", "kind": "truncated"})
        with self.assertRaises(http.client.IncompleteRead):
            self.rpc("trace.threads", sid=sid, reply_format="rest")
        self.http.close()
        self.assertEqual("threads", self.rest("trace.threads", sid=sid).tag)

    def test_close_idle_answers_then_closes_unannounced(self):
        sid = self.login()
        self.inject({"method": "trace.dump", "kind": "close-idle", "after": 0.2})
        sock = self._raw_http("trace.dump")
        sock.settimeout(TIMEOUT)
        reply = b""
        while True:
            part = sock.recv(65536)
            if not part:
                break
            reply += part
        sock.close()
        head = reply.split(b"\r\n\r\n", 1)[0].lower()
        self.assertTrue(reply.startswith(b"HTTP/1.1 200"), reply[:40])
        self.assertNotIn(b"connection: close", head)
        self.assertEqual("threads", self.rest("trace.threads", sid=sid).tag)

    def test_close_unread_drops_the_next_request_unread(self):
        sid = self.login()
        self.inject({"method": "trace.dump", "kind": "close-unread"})
        sock = self._raw_http("trace.dump")
        sock.settimeout(TIMEOUT)
        reply = b""
        while b"\r\n\r\n" not in reply:
            reply += sock.recv(65536)
        self.assertTrue(reply.startswith(b"HTTP/1.1 200"), reply[:40])
        before = len(self.log())
        sock.sendall(b"GET /app/server/rpc.vexa/rest/trace.dump HTTP/1.1\r\nHost: x\r\n\r\n")
        with self.assertRaises(ConnectionResetError):
            while sock.recv(65536):
                pass
        sock.close()
        self.assertEqual(before, len(self.log()), "the request was never read")
        self.assertEqual("threads", self.rest("trace.threads", sid=sid).tag)

    def _raw_http(self, method):
        """Posts to method on a plain socket and answers the socket, the
        reply unread: these faults answer what no HTTP client reads."""
        sock = socket.create_connection(("127.0.0.1", self.server.http_port), timeout=TIMEOUT)
        sock.sendall(("POST %s%s HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n"
                      % (BASE + "xmlrpc/", method)).encode())
        return sock

    @staticmethod
    def _head_of(sock):
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = sock.recv(1)
            if not chunk:
                break
            head += chunk
        return head.decode("latin-1")

    def test_replies_that_are_not_what_they_claim(self):
        self.inject({"method": "info.configuration", "kind": "raw", "payload": base64.b64encode(b"\x00garbage").decode()})
        with self._raw_http("info.configuration") as sock:
            self.assertEqual(b"\x00garbage", recv_all(sock))
        self.inject({"method": "info.configuration", "kind": "raw"})
        with self._raw_http("info.configuration") as sock:
            self.assertEqual(64, len(recv_all(sock)))

        self.inject({"method": "info.configuration", "kind": "huge-body"})
        with self._raw_http("info.configuration") as sock:
            head = self._head_of(sock)
            self.assertIn("Content-Length: 2147483648\r\n", head)
            self.assertEqual(b"x" * 1000, recv_exact(sock, 1000))
        self.inject({"method": "info.configuration", "kind": "huge-body", "length": 100000})
        with self._raw_http("info.configuration") as sock:
            self._head_of(sock)
            self.assertEqual(100000, len(recv_all(sock)))

        self.inject({"method": "info.configuration", "kind": "endless-body"})
        with self._raw_http("info.configuration") as sock:
            self.assertIn("Transfer-Encoding: chunked\r\n", self._head_of(sock))
            block = len(testserver.FILLER)
            data = recv_exact(sock, 3 * block)  # chunk after chunk of filler
            self.assertTrue(data.startswith(b"%x\r\n%s\r\n%x\r\n" % (block, b"x" * block, block)))

        self.inject({"method": "info.configuration", "kind": "many-headers", "lines": 3})
        self.http.request("POST", BASE + "xmlrpc/info.configuration")
        response = self.http.getresponse()
        response.read()
        self.assertEqual(["c1=v; Path=/", "c2=v; Path=/", "c3=v; Path=/"], response.headers.get_all("Set-Cookie"))

        self.assertEqual(["raw", "raw", "huge-body", "huge-body", "endless-body", "many-headers"],
                         [e["fault"] for e in self.log()])
        self.assertEqual([None, None, 200, 200, 200, 200], [e["status"] for e in self.log()])

        request = struct.pack(">IIiI", 11, 0, 0, 4) + command_payload(3)
        self.inject({"kind": "ipc-raw", "payload": base64.b64encode(b"JUNK").decode()})
        with self.ipc_socket() as sock:
            sock.sendall(request)
            self.assertEqual(b"JUNK", recv_all(sock))
        self.inject({"kind": "ipc-endless"})
        with self.ipc_socket() as sock:
            sock.sendall(request)
            self.assertEqual(-1, struct.unpack(">i", recv_exact(sock, 4))[0])
            self.assertEqual(b"x" * 200000, recv_exact(sock, 200000))
        status, reply = self.control("POST", "/_control/faults", {"kind": "raw", "payload": "not base64!"})
        self.assertEqual((400, "raw: \"payload\" must be base64"), (status, reply.get("error")))

    def test_ipc_faults_each_kind_once(self):
        request = struct.pack(">IIiI", 11, 0, 0, 4) + command_payload(3)
        self.inject({"kind": "ipc-negative-result", "command": 3, "result": -9, "message": "Non"})
        with self.ipc_socket() as sock:
            sock.sendall(request)
            refused = Stream(read_reply(sock))
            self.assertEqual((-9, "Non"), (refused.integer(), refused.text()))

            self.inject({"kind": "ipc-junk", "junk": "XYZ"})
            sock.sendall(request)
            self.assertEqual(3, len(decode_tasks(read_reply(sock))))
            self.assertEqual(b"XYZ", recv_exact(sock, 3))

            self.inject({"kind": "ipc-close-idle"})
            sock.sendall(request)
            decode_tasks(read_reply(sock))
            self.assertEqual(b"", recv_all(sock))  # closed between two requests

        self.inject({"kind": "ipc-short"})
        with self.ipc_socket() as sock:
            sock.sendall(request)
            announced = struct.unpack(">i", recv_exact(sock, 4))[0]
            self.assertLess(len(recv_all(sock)), announced)

        self.inject({"kind": "ipc-negative-length"})
        with self.ipc_socket() as sock:
            sock.sendall(request)
            self.assertEqual(-1, struct.unpack(">i", recv_exact(sock, 4))[0])
            self.assertEqual(3, len(decode_tasks(recv_all(sock))))

        self.inject({"kind": "ipc-delay", "seconds": 0.05})
        with self.ipc_socket() as sock:
            sock.sendall(request)
            self.assertEqual(3, len(decode_tasks(read_reply(sock))))

        self.inject({"kind": "ipc-refuse"})
        with self.assertRaises(ConnectionRefusedError):
            self.ipc_socket()
        self.control("DELETE", "/_control/faults")
        with self.ipc_socket() as sock:
            sock.sendall(request)
            self.assertEqual(3, len(decode_tasks(read_reply(sock))))

        kinds = [e["fault"] for e in self.log() if e["transport"] == "ipc-tcp"]
        self.assertEqual(["ipc-negative-result", "ipc-junk", "ipc-close-idle", "ipc-short", "ipc-negative-length",
                          "ipc-delay", None], kinds)

    def test_ipc_close_unread_drops_the_next_request_unread(self):
        request = struct.pack(">IIiI", 11, 0, 0, 4) + command_payload(3)
        self.inject({"kind": "ipc-close-unread"})
        with self.ipc_socket() as sock:
            sock.sendall(request)
            decode_tasks(read_reply(sock))
            logged = len(self.log())
            sock.sendall(request)
            with self.assertRaises(ConnectionResetError):
                recv_all(sock)
            self.assertEqual(logged, len(self.log()))

    def test_ipc_close_notify_ends_read_or_unread(self):
        request = struct.pack(">IIiI", 11, 0, 0, 4) + command_payload(3)
        # Unread: the next request meets the end, a reset, and is not logged.
        self.inject({"kind": "ipc-close-notify", "command": 3})
        with self.ipc_socket() as sock:
            sock.sendall(request)
            decode_tasks(read_reply(sock))
            logged = len(self.log())
            sock.sendall(request)
            with self.assertRaises(ConnectionResetError):
                recv_all(sock)
            self.assertEqual(logged, len(self.log()))
        # Read: logged, then an end in order without a reply.
        self.inject({"kind": "ipc-close-notify", "command": 3, "read": True})
        with self.ipc_socket() as sock:
            logged = len(self.log())
            sock.sendall(request)
            self.assertEqual(b"", recv_all(sock))
            self.assertEqual(logged + 1, len(self.log()))
        status, _ = self.control("POST", "/_control/faults", {"kind": "ipc-close-notify", "wait": 1})
        self.assertEqual(400, status)

    def test_ipc_reply_answers_the_given_payload_without_running(self):
        request = struct.pack(">IIiI", 11, 0, 0, 4) + command_payload(0)
        payload = paramstream.Writer().integer(0).cardinal(3).bytes()
        self.inject({"kind": "ipc-reply", "command": 0, "payload": base64.b64encode(payload).decode()})
        with self.ipc_socket() as sock:
            sock.sendall(request)
            self.assertEqual(payload, read_reply(sock))
            sock.sendall(request)  # the fault is spent: the command runs and starts the service
            self.assertEqual(0, Stream(read_reply(sock)).integer())
            sock.sendall(request)
            self.assertNotEqual(0, Stream(read_reply(sock)).integer())  # already started
        status, _ = self.control("POST", "/_control/faults", {"kind": "ipc-reply", "payload": "not base64!"})
        self.assertEqual(400, status)

    def test_forwarded_requests_take_faults(self):
        self.inject({"kind": "ipc-negative-result", "command": 1, "transport": "http"},
                    {"method": "ipc", "kind": "http-status", "status": 500, "body": "panne"},
                    {"method": "ipc", "kind": "fault", "code": 12, "message": "Non"})
        status, reply = self.post("/app/ipc?request=11&command=1&SID=0", b"AQAAAA==")
        stream = Stream(reply)
        self.assertEqual((200, -7, "Commande refusée par le serveur de test"),
                         (status, stream.integer(), stream.text()))
        self.assertEqual((500, b"panne"), self.post("/app/ipc", b"AAAAAA=="))
        stream = Stream(self.post("/app/ipc", b"AAAAAA==")[1])
        self.assertEqual((-12, "Non"), (stream.integer(), stream.text()))
        # The refused starts never ran: this one does.
        self.assertEqual((200, struct.pack("<i", 0)), self.post("/app/ipc", b"AAAAAA=="))
        self.assertEqual(["ipc-negative-result", "http-status", "fault", None],
                         [e["fault"] for e in self.log()])

    def test_trickled_replies_and_repeated_refusals(self):
        # A trickled reply comes whole, byte after byte, status line first.
        self.inject({"method": "info.configuration", "kind": "trickle", "interval": 0.001})
        with self._raw_http("info.configuration") as sock:
            first = recv_exact(sock, 1)
            rest = recv_all(sock)
        reply = first + rest
        self.assertTrue(reply.startswith(b"HTTP/1.1 200 OK\r\n"), reply[:40])
        head, body = reply.split(b"\r\n\r\n", 1)
        self.assertIn(b"Content-Length: %d" % len(body), head)
        self.assertIn(b"<methodResponse>", body)
        request = struct.pack(">IIiI", 11, 0, 0, 4) + command_payload(3)
        self.inject({"kind": "ipc-trickle", "interval": 0.001})
        with self.ipc_socket() as sock:
            sock.sendall(request)
            self.assertEqual(3, len(decode_tasks(read_reply(sock))))
        status, reply = self.post("/app/ipc?request=11&command=3&SID=0", b"AwAAAA==")
        self.assertEqual(200, status)
        # A refusal said over and over: 10 MB of text.
        self.inject({"kind": "ipc-negative-result", "command": 3, "message": "Trop long. ", "repeat": 1000000})
        with self.ipc_socket() as sock:
            sock.sendall(request)
            refused = Stream(read_reply(sock))
            self.assertEqual((-7, "Trop long. " * 1000000), (refused.integer(), refused.text()))
        self.assertEqual(["trickle", "ipc-trickle", None, "ipc-negative-result"], [e["fault"] for e in self.log()])
        status, reply = self.control("POST", "/_control/faults", {"kind": "trickle", "interval": 0})
        self.assertEqual((400, "trickle: \"interval\" must lie between 0.001 and 60.0"), (status, reply.get("error")))
        status, reply = self.control("POST", "/_control/faults", {"kind": "fault", "repeat": 0})
        self.assertEqual(400, status)

    def test_bad_fault_requests_are_refused(self):
        cases = [({"kind": "delay", "seconds": 600}, "delay: \"seconds\" must lie between 0.0 and 60.0"),
                 ({"kind": "fault", "count": 0}, "fault: \"count\" must be a positive integer or -1"),
                 ({"kind": "close-unread", "pause": -1}, "close-unread: \"pause\" must lie between 0.0 and 60.0"),
                 ({"kind": "burn"}, "unknown fault kind 'burn'")]
        for fault, message in cases:
            with self.subTest(message):
                status, reply = self.control("POST", "/_control/faults", fault)
                self.assertEqual(400, status)
                self.assertIn(message, reply["error"])
        self.assertEqual([], self.control("GET", "/_control/faults")[1]["faults"])

    def test_scenario_file_faults_apply_from_the_start(self):
        with tempfile.TemporaryDirectory() as folder:
            scenario = os.path.join(folder, "scenario.json")
            with open(scenario, "w") as handle:
                json.dump({"faults": [{"method": "portal.showlogin", "kind": "error-status", "status": 7,
                                       "count": -1}]}, handle)
            other = StandIn(folder, ["--scenario", scenario])
            try:
                connection = http.client.HTTPConnection("127.0.0.1", other.http_port, timeout=TIMEOUT)
                for _ in range(2):
                    connection.request("POST", BASE + "xmlrpc/portal.showlogin")
                    self.assertEqual("7", ET.fromstring(connection.getresponse().read()).get("status"))
                connection.close()
            finally:
                other.stop()


class RobustnessTest(ServerTestCase):
    def test_damaged_input_is_refused_and_serving_goes_on(self):
        with socket.create_connection(("127.0.0.1", self.server.http_port), timeout=TIMEOUT) as sock:
            sock.sendall(b"\x00\x01 garbage\r\n\r\n")
            self.assertIn(b" 400 ", recv_all(sock).split(b"\r\n", 1)[0])
        cases = [(BASE + "rest/trace.dump", b"{not json", 200, b'<result status="4">'),
                 (BASE + "xmlrpc/info.usergroups", b"[1, 2", 200, b"Appel de service incorrect"),
                 ("/app/ipc", b"**", 400, b"illisible"),
                 ("/nowhere", b"", 404, b"Adresse inconnue")]
        for path, body, status, fragment in cases:
            with self.subTest(path):
                got_status, got_body = self.post(path, body)
                self.assertEqual(status, got_status)
                self.assertIn(fragment, got_body)
        with self.ipc_socket() as sock:
            sock.sendall(struct.pack(">IIiI", 11, 0, 0, 0x7FFFFFFF))  # far too long: dropped
            self.assertEqual(b"", recv_all(sock))
        with self.ipc_socket() as sock:
            sock.sendall(struct.pack(">IIiI", 11, 0, 0, 2) + b"\x01\x02")  # shorter than a command
            refused = Stream(read_reply(sock))
            self.assertEqual((-1, "Requête vide"), (refused.integer(), refused.text()))
        self.assertIn("societies", self.xmlrpc("info.configuration"))


class RequestLogTest(ServerTestCase):
    def test_log_lines_keep_order_and_payloads(self):
        sid = self.login()
        self.rest("trace.starttrace", {"sessionid": sid}, sid=sid)
        with open(self.server.log_path, encoding="utf-8") as handle:
            lines = [json.loads(line) for line in handle]
        tail = lines[-3:]
        self.assertEqual(["info.login", "info.context", "trace.starttrace"], [e["method"] for e in tail])
        self.assertEqual(({"returnSID": "1"}, "xmlrpc", None), (tail[1]["query"], tail[1]["format"], tail[1]["sid"]))
        self.assertEqual(LOGIN, json.loads(tail[1]["body"]))
        self.assertEqual((sid, {"sessionid": sid}, 200), (tail[2]["sid"], json.loads(tail[2]["body"]),
                                                          tail[2]["status"]))
        self.assertEqual(sorted(e["seq"] for e in lines), [e["seq"] for e in lines])


class RequestLogModeTest(unittest.TestCase):
    def test_the_log_is_readable_by_its_user_only(self):
        # A new file, and one left world-readable by an earlier run: both 0600, the old lines gone.
        with tempfile.TemporaryDirectory() as folder:
            for existing in (False, True):
                log_path = os.path.join(folder, "requests.jsonl")
                if existing:
                    with open(log_path, "w") as handle:
                        handle.write("old line\n")
                    os.chmod(log_path, 0o644)
                server = StandIn(folder)
                try:
                    mode = stat.S_IMODE(os.stat(server.log_path).st_mode)
                    with open(server.log_path) as handle:
                        text = handle.read()
                finally:
                    server.stop()
                self.assertEqual((0o600, False), (mode, "old line" in text), "existing=%s" % existing)
                os.remove(log_path)


class HeaderAndResetFaultTest(ServerTestCase):
    def test_headers_are_logged_as_received(self):
        self.post(BASE + "xmlrpc/info.configuration", b"{}",
                  headers={"X-Essai": "un", "Content-Type": "application/json; charset=utf-8"})
        entry = self.log()[-1]
        self.assertIn(["X-Essai", "un"], entry["headers"])
        self.assertIn(["Content-Type", "application/json; charset=utf-8"], entry["headers"])

    def test_extra_reply_headers(self):
        self.inject({"method": "info.configuration", "kind": "add-headers",
                     "headers": {"Set-Cookie": "jeton=abc; Path=/"}},
                    {"method": "info.configuration", "kind": "http-status", "status": 401, "body": "non",
                     "headers": {"WWW-Authenticate": 'Basic realm="essai"'}})
        for status, name, value in ((200, "Set-Cookie", "jeton=abc; Path=/"),
                                    (401, "WWW-Authenticate", 'Basic realm="essai"')):
            self.http.request("POST", BASE + "xmlrpc/info.configuration")
            response = self.http.getresponse()
            response.read()
            self.assertEqual((status, value), (response.status, response.getheader(name)))
        status, _ = self.control("POST", "/_control/faults",
                                 {"kind": "add-headers", "headers": {"X-Bad": "a\r\nb"}})
        self.assertEqual(400, status)

    def test_auth_answers_only_the_offered_scheme(self):
        path = BASE + "xmlrpc/info.configuration"

        def ask(authorization=None):
            self.http.request("POST", path, body=b"", headers={"Authorization": authorization} if authorization else {})
            response = self.http.getresponse()
            response.read()
            return response.status, response.headers.get_all("WWW-Authenticate") or []

        def digest(challenge, password, algorithm, hash_name, qop=True):
            fields = dict(re.findall(r'(\w+)="?([^",]*)"?', challenge[len("Digest "):]))
            h = lambda text: hashlib.new(hash_name, text.encode()).hexdigest()  # noqa: E731
            ha1, ha2 = h("admin:moniteur:" + password), h("POST:" + path)
            answer = 'Digest username="admin", realm="moniteur", nonce="%s", uri="%s", algorithm=%s' % (
                fields["nonce"], path, algorithm)
            if qop:
                response = h(":".join((ha1, fields["nonce"], "00000001", "0a4f113b", "auth", ha2)))
                return answer + ', qop=auth, nc=00000001, cnonce="0a4f113b", response="%s"' % response
            return answer + ', response="%s"' % h(":".join((ha1, fields["nonce"], ha2)))

        basic = "Basic " + base64.b64encode(b"admin:s3cret").decode()
        for algorithm, hash_name in (("MD5", "md5"), ("SHA-256", "sha256")):
            for qop in (True, False):
                with self.subTest(algorithm=algorithm, qop=qop):
                    self.control("DELETE", "/_control/faults")
                    self.inject({"method": "info.configuration", "kind": "auth", "offer": ["digest"],
                                 "algorithm": algorithm, "qop": "auth" if qop else "", "password": "s3cret"})
                    status, challenges = ask()
                    self.assertEqual(401, status)
                    self.assertEqual(1, len(challenges))
                    self.assertTrue(challenges[0].startswith("Digest realm="), challenges)
                    self.assertEqual(401, ask(basic)[0])
                    self.assertEqual(401, ask(digest(challenges[0], "faux", algorithm, hash_name, qop))[0])
                    self.assertEqual(200, ask(digest(challenges[0], "s3cret", algorithm, hash_name, qop))[0])
                    self.assertEqual(401, ask()[0], "every request is guarded")
        self.control("DELETE", "/_control/faults")
        self.inject({"method": "info.configuration", "kind": "auth", "offer": ["basic", "digest"],
                     "one-header": True, "password": "s3cret"})
        status, challenges = ask()
        self.assertEqual((401, 1), (status, len(challenges)))
        self.assertRegex(challenges[0], r'^Basic realm="moniteur", Digest realm="moniteur", qop="auth"')
        self.assertEqual(200, ask(basic)[0])
        status, _ = self.control("POST", "/_control/faults", {"kind": "auth", "offer": ["ntlm"]})
        self.assertEqual(400, status)

    def test_reset_on_both_listeners(self):
        self.inject({"method": "info.configuration", "kind": "reset"})
        with self.assertRaises(ConnectionResetError):
            self.rpc("info.configuration")
        self.http.close()
        self.inject({"kind": "reset", "command": 3})
        with self.ipc_socket() as sock:
            sock.sendall(struct.pack(">IIiI", 11, 0, 0, 4) + command_payload(3))
            with self.assertRaises(ConnectionResetError):
                sock.recv(16)
        self.assertEqual([("http", "reset"), ("ipc-tcp", "reset")],
                         [(e["transport"], e["fault"]) for e in self.log()])
        self.assertIn("societies", self.xmlrpc("info.configuration"))


class JsonFormatTest(ServerTestCase):
    def test_value_methods_answer_json_rpc(self):
        status, body = self.rpc("info.usergroups", {"username": "admin"}, reply_format="json")
        self.assertEqual(200, status)
        reply = json.loads(body)
        self.assertEqual("1.1", reply["version"])
        self.assertIn("Développeurs", [group["caption"] for group in reply["result"]])
        self.inject({"method": "info.configuration", "kind": "fault", "code": 7, "message": "Non"})
        self.assertEqual({"version": "1.1", "error": {"faultCode": 7, "faultString": "Non"}},
                         json.loads(self.rpc("info.configuration", reply_format="json")[1]))
        refused = json.loads(self.rpc("info.login", {"username": "admin", "password": "x"}, reply_format="json")[1])
        self.assertEqual(1, refused["error"]["faultCode"])
        status, body = self.rpc("trace.refreshtrace", reply_format="json")
        self.assertTrue(body.startswith(b"<?xml"))  # other families keep their XML


class TlsTest(unittest.TestCase):
    def test_both_listeners_speak_tls(self):
        import ssl
        with tempfile.TemporaryDirectory() as folder:
            cert, key = os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem")
            subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                            "-subj", "/CN=localhost", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost",
                            "-keyout", key, "-out", cert], check=True, capture_output=True)
            server = StandIn(folder, ["--tls-cert", cert, "--tls-key", key])
            try:
                context = ssl.create_default_context(cafile=cert)
                context.minimum_version = ssl.TLSVersion.TLSv1_2
                connection = http.client.HTTPSConnection("127.0.0.1", server.http_port, timeout=TIMEOUT,
                                                         context=context)
                connection.request("POST", BASE + "xmlrpc/info.configuration")
                self.assertEqual(200, connection.getresponse().status)
                connection.close()
                with context.wrap_socket(socket.create_connection(("127.0.0.1", server.ipc_port),
                                                                  timeout=TIMEOUT),
                                         server_hostname="127.0.0.1") as sock:
                    sock.sendall(struct.pack(">IIiI", 11, 0, 0, 4) + command_payload(3))
                    self.assertEqual(0, Stream(read_reply(sock)).integer())
                with self.assertRaises(ssl.SSLError):  # an untrusted certificate is refused
                    untrusted = http.client.HTTPSConnection("127.0.0.1", server.http_port, timeout=TIMEOUT,
                                                            context=ssl.create_default_context())
                    untrusted.request("GET", "/")
                plain = http.client.HTTPConnection("127.0.0.1", server.http_port, timeout=TIMEOUT)
                with self.assertRaises((http.client.HTTPException, ConnectionError)):
                    plain.request("GET", "/")
                    plain.getresponse()
            finally:
                server.process.terminate()  # the shutdown request would need TLS
                server.stop()

    def test_close_alert_ends_a_connection_and_leaves_the_next_request_unread(self):
        import ssl
        with tempfile.TemporaryDirectory() as folder:
            cert, key = os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem")
            subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                            "-subj", "/CN=localhost", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost",
                            "-keyout", key, "-out", cert], check=True, capture_output=True)
            server = StandIn(folder, ["--tls-cert", cert, "--tls-key", key])
            try:
                context = ssl.create_default_context(cafile=cert)

                def request(sock, path, body=b""):
                    sock.sendall(b"POST %s HTTP/1.1\r\nHost: x\r\nContent-Length: %d\r\n\r\n%s"
                                 % (path.encode(), len(body), body))

                def connect():
                    return context.wrap_socket(socket.create_connection(("127.0.0.1", server.http_port),
                                                                        timeout=TIMEOUT),
                                               server_hostname="127.0.0.1")

                with connect() as control:
                    request(control, "/_control/faults", json.dumps({"kind": "close-unread", "alert": True}).encode())
                    self.assertTrue(control.recv(65536).startswith(b"HTTP/1.1 200"))
                with connect() as sock:
                    request(sock, BASE + "xmlrpc/info.configuration")
                    reply = b""
                    while b"</methodResponse>" not in reply:
                        reply += sock.recv(65536)
                    request(sock, BASE + "xmlrpc/info.configuration")
                    self.assertEqual(b"", sock.recv(65536), "the close alert, an orderly end of TLS")
                    # The request left unread makes the close a reset.
                    deadline = time.monotonic() + TIMEOUT
                    while sock.getsockopt(socket.IPPROTO_TCP, socket.TCP_INFO, 1)[0] != 7 \
                            and time.monotonic() < deadline:  # TCP_CLOSE
                        time.sleep(0.01)
                    self.assertEqual(7, sock.getsockopt(socket.IPPROTO_TCP, socket.TCP_INFO, 1)[0])
                control = http.client.HTTPSConnection("127.0.0.1", server.http_port, timeout=TIMEOUT, context=context)
                control.request("GET", "/_control/log")
                entries = json.loads(control.getresponse().read())["entries"]
                control.close()
                self.assertEqual(1, sum(entry.get("method") == "info.configuration" for entry in entries),
                                 "the second request never read")
            finally:
                server.process.terminate()
                server.stop()



def text_bytes(value, encoding="utf-8"):
    data = value.encode(encoding)
    return struct.pack("<i", len(data)) + data


class HttpActionTest(ServerTestCase):
    """HTTP actions over the inter-process channel: no result code in front."""

    def send(self, service, payload):
        with self.ipc_socket() as sock:
            sock.sendall(struct.pack(">IIiI", service, 0, 0, len(payload)) + payload)
            return Stream(read_reply(sock))

    def action(self, reply):
        session, response = reply.text(), json.loads(reply.text())
        count = reply.take("<I")
        body = reply.data[reply.pos:reply.pos + count]
        reply.pos += count
        self.assertTrue(reply.at_end())
        return session, response, body

    def test_framework_services_are_logged_and_answered(self):
        for service, name in ((8, "framework.resume"), (14, "framework.refresh"), (15, "framework.abort")):
            payload = struct.pack("<ii", 4, 5) + text_bytes("fini")
            session, response, body = self.action(self.send(service, payload))
            self.assertEqual(("", {"status": 200}, b""), (session, response, body))
            entry = self.log()[-1]
            self.assertEqual(service, entry["service"])
            self.assertEqual({"name": name, "c": 4, "r": 5, "sresult": "fini"}, entry["action"])

    def request(self, headers):
        document = json.dumps({"headers": headers}).encode("utf-8")
        return struct.pack("<I", len(document)) + document + struct.pack("<i", 0)

    def test_method_runs_as_an_http_call(self):
        session, response, body = self.action(self.send(26, self.request(
            {"x-RPC-method": "info.configuration", "Accept": "application/json"})))
        self.assertEqual("", session)
        self.assertEqual(200, response["status"])
        self.assertIn("content-type", response["headers"])
        reply = json.loads(body.decode("utf-8"))
        self.assertEqual("1.1", reply["version"])
        self.assertEqual(20, reply["result"]["sessiontimeout"])
        self.assertEqual("info.configuration", self.log()[-1]["action"]["method"])

        _, response, body = self.action(self.send(26, self.request({"X-Rpc-Method": "info.configuration"})))
        self.assertEqual(200, response["status"])
        self.assertTrue(body.decode("utf-8").startswith("<?xml"))
        self.assertIn("<methodResponse>", body.decode("utf-8"))

    def test_unknown_method_answers_404(self):
        _, response, body = self.action(self.send(26, self.request({"X-Rpc-Method": "nothing.here"})))
        self.assertEqual((404, b""), (response["status"], body))


class ClusterNodeTest(unittest.TestCase):
    def test_node_fields_come_from_the_options(self):
        with tempfile.TemporaryDirectory() as folder:
            server = StandIn(folder, ["--node-load", "30", "--node-language", "FR", "--node-warning", "plein"])
            try:
                connection = http.client.HTTPConnection("127.0.0.1", server.http_port, timeout=TIMEOUT)
                connection.request("POST", BASE + "json/info.configuration", b"{}",
                                   {"Content-Type": "application/json"})
                reply = json.loads(connection.getresponse().read().decode("utf-8"))
                connection.close()
            finally:
                server.stop()
        self.assertEqual((30, "FR", "plein"), (reply["result"]["load"], reply["result"]["language"],
                                               reply["result"]["warning"]))


if __name__ == "__main__":
    unittest.main(verbosity=2)

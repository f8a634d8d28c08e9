#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz harnesses into fuzz/corpus/<harness>/.

Seeds are the frames a hub sends (one valid payload of each command, the documented examples,
the awkward cases) and truncations of them, all named seed-*. Run it again after changing it;
other files are left alone: found-* (inputs a longer fuzzing run found that reach code the seeds
do not, kept so that the short runs in CI start from there) and regression-* (inputs of findings).

Input layouts, as the harnesses read them:
  xml_tree         mode byte (low 3 bits: 0 tree, 1 small limits, 2 command reading, 3 value rules,
                   5 secret-element masking, 6 ICE-password masking; upper 5 bits: parameters),
                   then the document
  command_payload  position of the command in the command table, then the payload
  binary_readers   0 image response, 1 echo index, 2 file-block command, 3 file-block record; payload
  stream_helpers   0 header fields, 1 GUID bytes, 2 GUID text, 3 GUID swap, 4 tile header, 5 frame
  frame_reader     chunk size (0: all at once), then the byte stream of frames
  viewer_payloads  0 image response, 1 echo index, 2 annotation stroke, 3 request to stop; payload
  outside_text     0 meeting link, 1 PIN lookup reply, 2 hub completion document, 3 hub information,
                   4 discovery datagram, 5 SRV answers / resolver configuration, 6 EDID, 7 SDP answer,
                   8 received file name, 9 user-defaults file, 10 single-instance socket; the input
  pictures         0 picture (PNG/JPEG), 1 window icon (32-bit items), 2 viewer pieces; the input
  lookup_replies   0 PIN, 1 meeting ID, 2 profile, 3 moderator token; the lookup server's reply
"""

import base64
import os
import struct
import sys
import zlib

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
PREFIX = "seed-"

# Command table in declaration order: (case, ID).
COMMANDS = [
    ("kNOP", 0x00000000), ("kDISCONNECT", 0x00000001), ("kDEBUGMESSAGE", 0x00000002),
    ("kPROTOCOL_MESSAGE", 0x00000004), ("kQNC_LOCK", 0x00000005), ("kQNC_UNLOCK", 0x00000006),
    ("kQNC_LOCK_STATUS", 0x00000007), ("kQNC_RESET_HUB", 0x00000008),
    ("kTOLVEX_REGISTER_DUNMARIS", 0x01000000), ("kTOLVEX_FIND_DUNMARIS_BY_PIN", 0x01000001),
    ("kTOLVEX_FIND_DUNMARIS_BY_PIN_RESPONSE", 0x01000002), ("kTOLVEX_FIND_DUNMARIS_BY_MAC", 0x01000003),
    ("kTOLVEX_FIND_DUNMARIS_BY_MAC_RESPONSE", 0x01000004), ("kQNC_VIEWER_START", 0x02000001),
    ("kQNC_VIEWER_STOP", 0x02000002), ("kQNC_VIEWER_DATA", 0x02000003),
    ("kQNC_VIEWER_REQUEST_STOP", 0x02000006), ("kQNC_VIEWER_RESOLUTIONCHANGE", 0x02000007),
    ("kQNC_VIEWER_MOUSE_EVENT", 0x02000008), ("kQNC_VIEWER_KEYBOARD_EVENT", 0x02000009),
    ("kQNC_VIEWER_REQUEST_EXCLUSIVE", 0x0200000B), ("kQNC_VIEWER_DRAW_STROKE", 0x0200000C),
    ("kQNC_VIEWER_REQUEST_IMAGE", 0x0200000D), ("kQNC_VIEWER_REQUEST_IMAGE_RESPONSE", 0x0200000E),
    ("kQNC_VIEWER_SEND_CURSOR_POSITION", 0x0200000F), ("kQNC_ECHO_INDEX", 0x02000010),
    ("kQNC_PROMOTE_ME_TO_MODERATOR_REQUEST", 0x03000000), ("kQNC_PROMOTE_ME_TO_MODERATOR_RESPONSE", 0x03000001),
    ("kQNC_PROMOTE_USER_TO_ROLE_REQUEST", 0x03000002), ("kQNC_PROMOTE_USER_TO_ROLE_RESPONSE", 0x03000003),
    ("kQNC_CONFIG_REQUEST", 0x04000000), ("kQNC_CONFIG_RESPONSE", 0x04000001),
    ("kQNC_AUTH_REQUEST", 0x04000002), ("kQNC_AUTH_RESPONSE", 0x04000003),
    ("kQNC_PLUGIN_UI_UPDATED", 0x08000001), ("kQNC_PLUGIN_UI_EVENT", 0x08000002),
    ("kQNC_CONNECTED_USERS", 0x20000001), ("kQNC_REQUEST_DROP_USER", 0x20000002),
    ("kQNC_USER_SET_ANNOTATION", 0x20000003), ("kQNC_DROP_MESSAGE", 0x20000004),
    ("kQNC_FILEIO_STARTFILE", 0x30000000), ("kQNC_FILEIO_FILEBLOCK", 0x30000001),
    ("kQNC_FILEIO_FILEREADY", 0x30000002), ("kQNC_FILEIO_REQUESTFILE", 0x30000003),
    ("kQNC_FILEIO_ABORT", 0x30000004), ("kQNC_REQUEST_DROP_MEETING", 0x40000000),
    ("kQNC_MESSAGE", 0x05000000), ("kQNC_RECONNECT_REQUEST", 0x04000004),
    ("kQNC_RECONNECT_RESPONSE", 0x04000005),
]
INDEX = {name: i for i, (name, _) in enumerate(COMMANDS)}
ID = dict(COMMANDS)

NS = ' xmlns:xsd="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"'
OWN = "00112233-4455-6677-8899-AABBCCDDEEFF"
OTHER = "9A8B7C6D-5E4F-4A3B-9C2D-1E0F2A3B4C5D"
FILE_ID = "C0FFEE00-1234-4ABC-8DEF-001122334455"
# Stands for every secret in the seeds: the test suite checks that no log line shows it.
SECRET = "S3CR3T"


def xml(root, body):
    return ('<?xml version="1.0"?><%s%s>%s</%s>' % (root, NS, body, root)).encode("utf-8")


def el(name, value):
    return "<%s>%s</%s>" % (name, value, name)


def guid_bytes(text):
    t = text.replace("-", "")
    raw = bytes.fromhex(t)
    return raw[3::-1] + raw[5:3:-1] + raw[7:5:-1] + raw[8:]


def frame(case, payload=b""):
    return struct.pack("<II", ID[case], len(payload)) + payload


# --- payloads the hub sends, by command -------------------------------------------------------

def auth_response(extra="", authenticated="true", state="Authenticated", lock="Unlocked", version="3.1.2.4",
                  mode="Selfpromoted", root="QNCAuthResponse"):
    return xml(root, el("Authenticated", authenticated) + el("AuthState", state) + el("HubLockStatus", lock)
               + el("ServerName", "Room Hub") + el("uniqueId", OWN) + el("ReconnectId", "R3c0nn3ct-" + SECRET)
               + el("UserName", "Ada") + el("Version", version) + el("StreamSupported", "1")
               + el("MeetingId", "m-42") + el("ModeratedMode", mode) + extra)


def config_response(extra=""):
    return xml("QNCRXConfiguration", el("RoomName", "Board Room") + el("DisplayCount", "2")
               + el("SupportsFileTransfer", "true") + el("HighPerformanceMousePort", "7100")
               + el("FileMaxSize", "104857600") + el("FileBlockedExtensions", "exe,bat") + extra)


def user(uid, name, role_id=None, features="RemoteView,Present", extra=""):
    body = el("uniqueId", uid) + el("accessToken", "tok-%s-%s" % (SECRET, name)) + el("username", name)
    body += el("AvatarBytes", "AAEC") + el("AllowAnnotations", "TRUE") + el("MonitorMask", "5")
    body += el("PresenterType", "Standard")
    if role_id is not None:
        body += "<Role>" + el("Name", "Role" + str(role_id)) + el("Id", str(role_id)) + el("Features", features) + "</Role>"
    return "<ConnectedUser>" + body + extra + "</ConnectedUser>"


def connected_users():
    users = user(OWN, "me", 0)
    users += user("B0000000-0000-0000-0000-000000000001", "bob", 1)
    users += user("A0000000-0000-0000-0000-000000000002", "zed", 2)
    users += user("C0000000-0000-0000-0000-000000000003", "amy", 1, extra=el("Unknown", "abc") + "<Empty/>")
    users += user("D0000000-0000-0000-0000-000000000004", "al")
    return xml("QNCConnectedUsers", "<Users>" + users + "</Users>")


def plugin_ui(extra_element=""):
    info = "<pluginInfo>" + el("Id", "plugin.one") + el("Name", "Lights") + el("Description", "Room lights") \
        + el("Company", "Acme") + el("Copyright", "(c) Acme") + "</pluginInfo>"
    element = "<UIElement>" + el("ElementId", "on") + el("ElementType", "Button") + el("Name", "On") \
        + el("ImageBytes", "iVBORw0KGgo=") + el("Description", "Lights on") + extra_element + "</UIElement>"
    group = "<Group>" + el("GroupName", "Lights") + el("ImageBytes", "iVBORw0KGgo=") + el("IndicatorCount", "+7") \
        + el("Description", "All lights") + "<UIElements>" + element + element + "</UIElements></Group>"
    return xml("QNCPluginUIUpdated", "<PluginUI>" + info + "<Groups>" + group + "<Second/></Groups></PluginUI>")


def file_start(name="report.pdf", length="12345", extra=""):
    return "<targetUsers>" + el("guid", OWN) + el("guid", OTHER) + "</targetUsers>" + el("fileName", name) \
        + el("fileLength", length) + el("fileId", FILE_ID) + extra


def image_response(tiles, content_type=0, width=1920, height=1080):
    out = guid_bytes(OTHER) + bytes([content_type]) + struct.pack("<II", width, height)
    for n, x, y in tiles:
        out += struct.pack("<IHH", n, x, y) + bytes((i * 7 + n) & 0xFF for i in range(n))
    return out


def echo(flag, kind, data=b"\x00" * 8):
    tag = bytes([kind]) + guid_bytes(OWN)[1:]
    return bytes([flag]) + tag + data


def file_block(eof, data):
    return guid_bytes(FILE_ID) + bytes([1 if eof else 0]) + struct.pack("<I", len(data)) + data


STROKE = xml("QNCAnnotationStroke", el("TargetUserId", OTHER) + el("ARGBColor", "4294901760")
             + "<Points><Point>" + el("X", "0.25") + el("Y", "0.25") + "</Point><Point>" + el("X", "1.0")
             + el("Y", "1.0") + "</Point><Point>" + el("X", "0.5") + "</Point></Points>"
             + "<Points><Point>" + el("X", "5e-05") + el("Y", "0.333333333333333") + "</Point></Points>")

PAYLOADS = {
    "kQNC_AUTH_RESPONSE": {
        "ok": auth_response(),
        "strict": auth_response(mode="Strict"),
        "waiting-locked": auth_response(state="AuthenticatedAndWaitingForResetHub", lock="Locked"),
        "locked": auth_response(lock="Locked", version="3..5"),
        "odd-version": auth_response(version="1.2.3.4.5", mode="Other", extra=el("Extra", "x")),
        "no-children": xml("QNCAuthResponse", "<!-- Authenticated>true -->"),
        "not-authenticated": auth_response(authenticated="false"),
        "two-reconnect-ids": auth_response(extra=el("ReconnectId", "second") + "<ReconnectId/>"),
        "unparsable": b'<?xml version="1.0"?><QNCAuthResponse><Authenticated>true</Authenticated>',
    },
    "kQNC_RECONNECT_RESPONSE": {
        "ok": auth_response(root="QNCReconnectResponse", state="AuthenticatedAndWaitingForResetHub"),
        "locked": auth_response(root="QNCReconnectResponse", lock="Locked"),
        "invalid": auth_response(root="QNCReconnectResponse", authenticated="false"),
    },
    "kQNC_CONFIG_RESPONSE": {
        "ok": config_response(),
        "unknown-child": config_response(el("Unknown", "1") + "<Empty />" + el("DisplayCount", "12abc")),
        "unparsable": b"<QNCRXConfiguration><RoomName>x</Room",
        "no-root-name": xml("QNCConfiguration", el("RoomName", "x")),
    },
    "kQNC_CONNECTED_USERS": {
        "ok": connected_users(),
        "empty-list": xml("QNCConnectedUsers", "<Users />"),
        "no-list": xml("QNCConnectedUsers", ""),
        "role-oddities": xml("QNCConnectedUsers", "<Users>" + user(OTHER, "x", "x", "", el("Role", "")) +
                             "<ConnectedUser><Role><Id>-1</Id><Bogus>1</Bogus></Role></ConnectedUser></Users>"),
    },
    "kQNC_PROMOTE_ME_TO_MODERATOR_RESPONSE": {
        "ok": xml("QNCPromoteMeToModeratorResponse", el("Status", "Done") + el("Promoted", "true") + el("Other", "")),
        "refused": xml("QNCPromoteMeToModeratorResponse", el("Promoted", "+1") + el("Promoted", "yes")),
    },
    "kQNC_PROMOTE_USER_TO_ROLE_RESPONSE": {
        "ok": xml("QNCPromoteUserToRoleResponse", el("Promoted", "01") + el("Status", "")),
    },
    "kQNC_VIEWER_START": {
        "answer": xml("QNCViewerStart", "<SdpOfferAnswer>" + el("SdpOfferAnswer", "v=0\r\na=ice-ufrag:f00d\r\na=ice-pwd:" + SECRET + "-ice\r\n")
                      + el("Muted", "TRUE") + el("Extra", "") + "</SdpOfferAnswer>"
                      + el("CurrentAspectRatio", "SixteenByNine") + el("WebRtcVersion", "Version59")),
        "empty-answer": xml("QNCViewerStart", "<SdpOfferAnswer><SdpOfferAnswer/><Muted>2</Muted></SdpOfferAnswer>"),
        "not-utf8": b"<QNCViewerStart><SdpOfferAnswer><SdpOfferAnswer>\xff\xfe</SdpOfferAnswer></SdpOfferAnswer></QNCViewerStart>",
    },
    "kQNC_VIEWER_REQUEST_STOP": {
        "ok": xml("QNCViewerRequestStop", el("StopMask", "5") + el("StopMask", "abc") + el("Other", "1")),
        "unparsable": b"<QNCViewerRequestStop><StopMask>5</QNCViewerRequestStop>",
    },
    "kQNC_VIEWER_DRAW_STROKE": {
        "ok": STROKE,
        "half-alpha-blue": xml("QNCAnnotationStroke", el("ARGBColor", "2147483903") + "<Points><Point>"
                               + el("X", "nan") + el("Y", "1e308") + "</Point></Points>"),
        "bad-color": xml("QNCAnnotationStroke", el("ARGBColor", "-1") + el("ARGBColor", "99999999999999999999")),
    },
    "kQNC_VIEWER_REQUEST_IMAGE_RESPONSE": {
        "two-tiles": image_response([(100, 128, 256), (200, 0, 64)]),
        "empty-tile": image_response([(0, 1, 1), (10, 2, 2)], content_type=1),
        "header-only": image_response([]),
        "short-header": image_response([])[:24],
        "overlong-tile": image_response([(10, 5, 5)])[:-3] + struct.pack("<I", 0xFFFFFFFF),
    },
    "kQNC_ECHO_INDEX": {
        "asked-netstats": echo(0, 0x80, b"\x80" + b"\x00" * 7),
        "returned-netstats": echo(1, 0x80, b"\x80" + b"\x00" * 7),
        "returned-file": echo(1, 0xFF, struct.pack("<Q", 42)),
        "returned-viewer": echo(1, 0x01, struct.pack("<Q", 7)),
        "returned-kind-7f": echo(2, 0x7F, b""),
        "single-byte": b"\x01",
        "asked-single-byte": b"\x00",
    },
    "kQNC_FILEIO_STARTFILE": {
        "ok": xml("QNCFileStart", file_start()),
        "path-name": xml("QNCFileStart", file_start(name="../../.ssh/authorized_keys", length="+18446744073709551615")),
        "no-values": xml("QNCFileStart", "<targetUsers><x/></targetUsers><fileName/><fileLength>-1</fileLength><fileId>nope</fileId>"),
        "two-names": xml("QNCFileStart", file_start(extra=el("fileName", "second.txt"))),
    },
    "kQNC_FILEIO_FILEREADY": {
        "ok": xml("QNCFileReady", "<fileStartInfo>" + file_start() + "</fileStartInfo><fileStartInfo>"
                  + file_start(name="b.txt") + "</fileStartInfo>" + el("fileName", "ignored")),
        "dot-name": xml("QNCFileReady", "<fileStartInfo>" + file_start(name="..") + "</fileStartInfo>"),
    },
    "kQNC_FILEIO_FILEBLOCK": {
        "block": file_block(False, b"hello, file"),
        "eof": file_block(True, b""),
        "short": file_block(False, b"")[:20],
        "lying-length": guid_bytes(FILE_ID) + b"\x00" + struct.pack("<I", 0xFFFFFFFF) + b"abc",
    },
    "kQNC_PLUGIN_UI_UPDATED": {
        "ok": plugin_ui(),
        "extra-child": plugin_ui(el("Surprise", "1")),
        "flat": xml("QNCPluginUIUpdated", "<pluginInfo>" + el("Id", "p") + "</pluginInfo><Groups/>"),
        "no-children": xml("QNCPluginUIUpdated", ""),
        "counts": xml("QNCPluginUIUpdated", "<PluginUI><Groups><G>" + el("GroupName", "") + el("IndicatorCount", "99999999999999999999")
                      + "</G></Groups><Bad/></PluginUI>"),
    },
    "kQNC_LOCK_STATUS": {
        "locked": xml("QNCLockStatusChange", el("Status", "Locked")),
        "unlocked": xml("QNCLockStatusChange", el("Status", "Unlocked")),
        "not-utf8": b"\xc3\x28QNCLockStatusChange",
    },
    "kQNC_DROP_MESSAGE": {
        "locked-meeting": xml("QNCDropMessage", el("Reason", "HubInLockedMeeting") + el("Also", "HubResetTimeout")),
        "both": xml("QNCDropMessage", el("Reason", "FailAddMeeting FailHubReset")),
        "timeout": b"HubResetTimeout",
    },
    "kQNC_RESET_HUB": {"empty": b"", "xml": xml("QNCResetHub", "<MeetingId xsi:nil='true' />")},
    "kQNC_MESSAGE": {"empty": b"", "text": b"session locked"},
    "kQNC_REQUEST_DROP_USER": {"guid": guid_bytes(OWN)},
    "kQNC_REQUEST_DROP_MEETING": {"guid": guid_bytes(OWN), "empty": b""},
    "kQNC_UNLOCK": {"empty": b""},
    "kQNC_LOCK": {"empty": b""},
    "kDEBUGMESSAGE": {"text": b"debug text"},
    "kPROTOCOL_MESSAGE": {"text": b"protocol"},
    "kTOLVEX_FIND_DUNMARIS_BY_PIN_RESPONSE": {"text": b"1234"},
    "kQNC_VIEWER_MOUSE_EVENT": {"bytes": b"\x01\x02\x03\x04"},
    "kQNC_VIEWER_SEND_CURSOR_POSITION": {"bytes": b"\x10\x00\x20\x00"},
    # Requests the client only sends: their readers log and drop.
    "kQNC_CONFIG_REQUEST": {"xml": xml("QNCConfigRequest", "")},
    "kQNC_PROMOTE_ME_TO_MODERATOR_REQUEST": {"xml": xml("QNCPromoteMeToModeratorRequest", el("Token", SECRET + "-token"))},
    "kQNC_FILEIO_REQUESTFILE": {"xml": xml("QNCFileRequest", el("fileId", FILE_ID))},
    "kQNC_VIEWER_DATA": {"tile": struct.pack("<IHH", 4, 0, 0) + b"\xff\xd8\xff\xd9"},
}


# A 16 x 16 baseline JPEG (red upper-left quarter on white).
JPEG16 = base64.b64decode(
    "/9j/4AAQSkZJRgABAQEAYABgAAD/2wBDABALDA4MChAODQ4SERATGCgaGBYWGDEjJR0oOjM9PDkzODdASFxOQERXRTc4UG1R"
    "V19iZ2hnPk1xeXBkeFxlZ2P/2wBDARESEhgVGC8aGi9jQjhCY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2Nj"
    "Y2NjY2NjY2NjY2NjY2P/wAARCAAQABADASIAAhEBAxEB/8QAHwAAAQUBAQEBAQEAAAAAAAAAAAECAwQFBgcICQoL/8QAtRAA"
    "AgEDAwIEAwUFBAQAAAF9AQIDAAQRBRIhMUEGE1FhByJxFDKBkaEII0KxwRVS0fAkM2JyggkKFhcYGRolJicoKSo0NTY3ODk6"
    "Q0RFRkdISUpTVFVWV1hZWmNkZWZnaGlqc3R1dnd4eXqDhIWGh4iJipKTlJWWl5iZmqKjpKWmp6ipqrKztLW2t7i5usLDxMXG"
    "x8jJytLT1NXW19jZ2uHi4+Tl5ufo6erx8vP09fb3+Pn6/8QAHwEAAwEBAQEBAQEBAQAAAAAAAAECAwQFBgcICQoL/8QAtREA"
    "AgECBAQDBAcFBAQAAQJ3AAECAxEEBSExBhJBUQdhcRMiMoEIFEKRobHBCSMzUvAVYnLRChYkNOEl8RcYGRomJygpKjU2Nzg5"
    "OkNERUZHSElKU1RVVldYWVpjZGVmZ2hpanN0dXZ3eHl6goOEhYaHiImKkpOUlZaXmJmaoqOkpaanqKmqsrO0tba3uLm6wsPE"
    "xcbHyMnK0tPU1dbX2Nna4uPk5ebn6Onq8vP09fb3+Pn6/9oADAMBAAIRAxEAPwDFr1qiisqdPkvqd+Nxv1rl921r9T//2Q=="
)


def png_chunk(kind, data, length=None):
    body = kind + data
    return struct.pack(">I", len(data) if length is None else length) + body + struct.pack(">I", zlib.crc32(body))


def png(width, height, extra_after_idat=b""):
    """An RGBA PNG of one colour, with chunks of the caller's after its image data."""
    rows = b"".join(b"\x00" + b"\xc8\x1e\x1e\xff" * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + png_chunk(b"IDAT", zlib.compress(rows)) + extra_after_idat + png_chunk(b"IEND", b""))


def edid(name=b"ROOM DISPLAY"):
    block = bytearray(128)
    block[0:8] = b"\x00\xff\xff\xff\xff\xff\xff\x00"
    block[8:10] = b"\x10\xac"
    block[10:12] = struct.pack("<H", 0x4321)
    block[12:16] = struct.pack("<I", 123456)
    block[18:20] = b"\x01\x04"
    block[72:77] = b"\x00\x00\x00\xfc\x00"
    block[77:90] = (name + b"\n" + b" " * 13)[:13]
    block[127] = (-sum(block[:127])) & 0xFF
    return bytes(block)


def viewer_piece(content_type, x, y, width, height, jpeg):
    return struct.pack("<BHHHHH", content_type, x, y, width, height, len(jpeg)) + jpeg


def net_wm_icon(sizes):
    items = b""
    for side in sizes:
        items += struct.pack("<II", side, side) + struct.pack("<I", 0xFF2080C0) * (side * side)
    return items


def outside_and_picture_seeds():
    link = "zorvoplexa://localhost/plexa/connect?pin=123456&hubcert=AB12&token=" + SECRET
    for name, text in [("link-connect", link), ("link-path-with-equals", "zorvoplexa://localhost/a=b?token=" + SECRET),
                       ("link-meeting", "zorvoplexa://localhost/plexa/connect?meetingid=" + OTHER),
                       ("link-disconnect", "zorvoplexa://localhost/disconnect"),
                       ("link-encoded", "zorvoplexa://h/p?%74oken=" + SECRET + "&pin=%31&x=%zz;y=1#f")]:
        write("outside_text", name, b"\x00" + text.encode())
    pairs = "".join("<KeyValue><Key>%s</Key><Value>%s</Value></KeyValue>" % kv for kv in [
        ("IPAddress", "10.0.0.5"), ("ServicePort", "8443"), ("CertificateHash", SECRET),
        ("ClientHostName", "room-1"), ("ClientVersion", "4.2.1"), ("IsRoomMode", "True")])
    soap = ('<?xml version="1.0" encoding="utf-8"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/">'
            '<s:Body><LookupPinResponse><LookupPinResult><Status>0</Status><HubData>%s</HubData>'
            '</LookupPinResult></LookupPinResponse></s:Body></s:Envelope>') % pairs
    write("outside_text", "lookup-reply", b"\x01" + soap.encode())
    write("outside_text", "hub-document", b"\x02" + ('<?xml version="1.0" encoding="utf-8"?><PinLookupCompleteArgs>'
                                                    '<Status>0</Status><HubData>%s</HubData></PinLookupCompleteArgs>' % pairs).encode())
    write("outside_text", "hub-info", b"\x03" + ('<?xml version="1.0" encoding="utf-8"?>\n<hubinfo><port>8443</port>'
                                                '<hash>%s</hash><extra/></hubinfo>\n' % SECRET).encode())
    write("outside_text", "datagram-blocks", b"\x04" + bytes(range(48)), truncate=False)
    write("outside_text", "srv-answers", b"\x05" + struct.pack(">HHHB", 10, 5, 443, 15) + b"hub.example.com"
          + struct.pack(">HHHB", 0, 0, 8443, 5) + b"bad..", truncate=False)
    write("outside_text", "resolv-conf", b"\x05" + b"nameserver 10.0.0.1\nsearch corp.example.com lab.example\n", truncate=False)
    write("outside_text", "edid", b"\x06" + edid())
    sdp = ("v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\nm=video 9 UDP/TLS/RTP/SAVPF 96\r\n"
           "c=IN IP4 0.0.0.0\r\na=ice-pwd:%s\r\na=rtpmap:96 VP8/90000\r\nm=audio 9 UDP/TLS/RTP/SAVPF 111\r\n" % SECRET)
    write("outside_text", "sdp-answer", b"\x07" + sdp.encode())
    for name, raw in [("name-emoji", "\U0001F600".encode() * 70 + b".png"), ("name-dots", b"../../.bashrc"),
                      ("name-cut-pair", b"x" + "\U0001F600".encode() * 21 + b"\xed\xa0\xbd.txt"),
                      ("name-long", b"a" * 300 + b".txt"), ("name-control", b"line\nfeed\x00.txt")]:
        write("outside_text", name, b"\x08" + raw, truncate=False)
    write("outside_text", "defaults", b"\x09" + b"[General]\nEnableDebugging=true\nDebugLevel=1\n"
          b"DebugFileLocation=/tmp/x/run.txt\nProfilePicture=@ByteArray(\\x89PNG)\n[Odd\nkey=@Variant(\\0\\0\\0\\x7f)\n")
    requests = b"Lzorvoplexa://localhost/plexa/connect?pin=123456\nR\nhello\n" + b"L" + b"y" * 5000 + b"\n"
    requests += b"".join(b"Lzorvoplexa://localhost/%d\n" % i for i in range(20))
    for piece in (0, 7, 63):
        write("outside_text", "socket-piece%d" % piece, b"\x0a" + bytes([piece]) + requests, truncate=False)

    # Pictures: good ones, and each lie the decoder must find before reading pixels.
    lying_text = struct.pack(">I", 0x7FFFFFFF) + b"tEXtComment\x00" + b"x" * 200
    for name, data in [("png", png(8, 8)), ("png-text", png(8, 8, png_chunk(b"tEXt", b"Comment\x00hello"))),
                       ("png-lying-text", png(48, 48, lying_text)), ("png-wide", png(1025, 1)),
                       ("png-ztxt", png(4, 4, png_chunk(b"zTXt", b"k\x00\x00" + zlib.compress(b"a" * 100000)))),
                       ("jpeg", JPEG16)]:
        write("pictures", name, b"\x00" + data)
    write("pictures", "icon-two-sizes", b"\x01" + net_wm_icon([16, 32]))
    write("pictures", "icon-lying-size", b"\x01" + struct.pack("<II", 4096, 4096) + b"\x00" * 64, truncate=False)
    write("pictures", "viewer-whole-then-tiles", b"\x02" + viewer_piece(0, 0, 0, 16, 16, JPEG16)
          + viewer_piece(1, 8, 8, 16, 16, JPEG16) + viewer_piece(1, 100, 0, 16, 16, JPEG16))
    write("pictures", "viewer-tile-first", b"\x02" + viewer_piece(1, 0, 0, 16, 16, JPEG16), truncate=False)
    write("pictures", "viewer-huge-size", b"\x02" + viewer_piece(0, 0, 0, 65535, 65535, JPEG16), truncate=False)


def soap_result(operation, inner):
    return ('<?xml version="1.0" encoding="utf-8"?><soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/">'
            '<soap:Body><%sResponse xmlns="http://zorvo.com/plexa/ccservice/"><%sResult>%s</%sResult></%sResponse>'
            '</soap:Body></soap:Envelope>' % (operation, operation, inner, operation, operation)).encode()


def lookup_reply_seeds():
    pairs = "".join("<KeyValue><Key>%s</Key><Value>%s</Value></KeyValue>" % kv for kv in [
        ("IPAddress", "10.0.0.5"), ("IPAddress", "10.0.0.6"), ("ServicePort", "8443"), ("CertificateHash", SECRET),
        ("ClientHostName", "room-1"), ("ClientVersion", "4.2.1"), ("IsRoomMode", "True")])
    write("lookup_replies", "pin", b"\x00" + soap_result("LookupPin", "<Status>0</Status><HubData>%s</HubData>" % pairs))
    write("lookup_replies", "pin-unknown", b"\x00" + soap_result("LookupPin", "<Status>1</Status><HubData/>"), truncate=False)
    write("lookup_replies", "pin-no-port", b"\x00" + soap_result(
        "LookupPin", "<Status>0</Status><HubData><KeyValue><Key>CertificateHash</Key><Value>%s</Value></KeyValue>"
        "<KeyValue><Key>IPAddress</Key><Value>999.1.1.1</Value></KeyValue></HubData>" % SECRET), truncate=False)
    meeting = ("<MeetingId>%s</MeetingId><Meeting><Title>Weekly</Title><Organizer>ann</Organizer>"
               "<Start>2024-01-01T10:00:00Z</Start><Rooms><Room><Name>Board Room</Name><Pin>123456</Pin>"
               "<HubData>%s</HubData></Room></Rooms></Meeting>") % (OTHER, pairs)
    write("lookup_replies", "meeting", b"\x01" + soap_result("GetMeetingInformation", meeting))
    write("lookup_replies", "meeting-not-started", b"\x01" + soap_result("GetMeetingInformation", "<Status>NotStarted</Status>"),
          truncate=False)
    write("lookup_replies", "meeting-fault", b"\x01" + b"<html><body>500</body></html>", truncate=False)
    items = "".join("<ProfileItem><Key>%s</Key><Value>%s</Value></ProfileItem>" % kv for kv in [
        ("CertificateHash", SECRET), ("AllowFileTransfer", "true"), ("FileMaxSize", "1048576"), ("TileSize", "256"),
        ("TileCompression", "75"), ("AudioVideoStreamingSupport", "True"), ("Unknown", "x")])
    write("lookup_replies", "profile", b"\x02" + soap_result("GetProfile", items))
    write("lookup_replies", "token-sent", b"\x03" + soap_result("RequestModeratorToken", "<Success>true</Success><Status>Sent</Status>"))
    write("lookup_replies", "token-refused", b"\x03" + soap_result(
        "RequestModeratorToken", "<Success>false</Success><Status>Unknown address</Status><Extra/>"), truncate=False)


def truncations(data):
    """A few cut-off copies: the reader's checks of short input start there."""
    cuts = sorted({len(data) // 2, len(data) * 3 // 4, min(len(data) - 1, 20)})
    return [(c, data[:c]) for c in cuts if 0 < c < len(data)]


def write(harness, name, data, truncate=True):
    folder = os.path.join(ROOT, harness)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, PREFIX + name), "wb") as f:
        f.write(data)
    if truncate:
        for cut, part in truncations(data):
            with open(os.path.join(folder, "%s%s.cut%d" % (PREFIX, name, cut)), "wb") as f:
                f.write(part)


def main():
    # Start from a clean set of generated seeds; reproducers stay.
    for harness in os.listdir(ROOT) if os.path.isdir(ROOT) else []:
        for name in os.listdir(os.path.join(ROOT, harness)):
            if name.startswith(PREFIX):
                os.remove(os.path.join(ROOT, harness, name))

    stream = []
    for case, variants in PAYLOADS.items():
        for variant, payload in variants.items():
            tag = "%s-%s" % (case, variant)
            write("command_payload", tag, bytes([INDEX[case]]) + payload)
            if payload.startswith(b"<") or b"QNC" in payload:
                write("xml_tree", tag, b"\x00" + payload, truncate=False)
                write("xml_tree", tag + "-masking", b"\x05" + payload, truncate=False)
            stream.append(frame(case, payload))
    # Every command of the table, with nothing and with a short text.
    for case, _ in COMMANDS:
        write("command_payload", case + "-empty", bytes([INDEX[case]]), truncate=False)
        write("command_payload", case + "-short", bytes([INDEX[case]]) + b"<QNC", truncate=False)

    # The element tree on its own: the conventions and the documents a hostile hub might send.
    docs = {
        "value-rules": xml("QNCFuzz", el("B", "TRUE") + el("B", "yes") + el("I", "+7") + el("I", "7.0")
                           + el("I", "  ") + el("I", "-9223372036854775808") + el("I", "9223372036854775808")),
        "dtd-entity": b'<?xml version="1.0"?><!DOCTYPE r [<!ENTITY e "xxxxxxxx">]><r>&e;&e;</r>',
        "external-entity": b'<?xml version="1.0"?><!DOCTYPE r SYSTEM "file:///etc/passwd"><r>&x;</r>',
        "deep": b"<a>" * 70 + b"x" + b"</a>" * 70,
        "wide": b"<r>" + b"<e/>" * 300 + b"</r>",
        "mixed": b"<r> one <c>two</c> three <![CDATA[ <four> ]]><!-- c --><?pi x?> &amp;&#x41;&#13; </r>",
        "namespaces": b'<p:r xmlns:p="urn:x" xmlns="urn:y"><p:c a="1">v</p:c><c/></p:r>',
        "two-roots": b"<a/><b/>",
        "text-after": b"<a/>tail",
        "bom": b"\xef\xbb\xbf<a>\xc3\xa9</a>",
        "bad-utf8": b"<a>\xff\xfe</a>",
        "latin1-decl": b'<?xml version="1.0" encoding="ISO-8859-1"?><a>\xe9</a>',
        "empty": b"",
    }
    for name, doc in docs.items():
        write("xml_tree", name, b"\x00" + doc, truncate=False)
        write("xml_tree", name + "-small-limits", b"\x09" + doc, truncate=False)
        write("xml_tree", name + "-command", b"\x3a" + doc, truncate=False)
    write("xml_tree", "config-through-command", b"\x02" + config_response(), truncate=False)
    # Secret elements in the forms a log masker might miss.
    masking = {
        "prefixed": b'<r xmlns:p="urn:x"><p:ReconnectId>' + SECRET.encode() + b'-p</p:ReconnectId></r>',
        "spaced": b"<r><ReconnectId >" + SECRET.encode() + b"-s</ReconnectId ><accessToken\n>" + SECRET.encode() + b"-t</accessToken></r>",
        "cdata": b"<r><Token><![CDATA[" + SECRET.encode() + b"-c]]></Token></r>",
        "unclosed": b"<r><Token>" + SECRET.encode() + b"-u",
        "empty-then-full": b"<r><Token/><Token>" + SECRET.encode() + b"-e</Token></r>",
        "nested": b"<r><ReconnectId><ReconnectId></ReconnectId>" + SECRET.encode() + b"-n</ReconnectId></r>",
        "comment-close": b"<r><Token><!-- </Token> -->" + SECRET.encode() + b"-m</Token></r>",
        "cdata-close": b"<r><accessToken><![CDATA[</accessToken>]]>" + SECRET.encode() + b"-d</accessToken></r>",
    }
    sdp = "v=0\r\na=ice-ufrag:f00d\r\na=ice-pwd:" + SECRET + "+abc/9\r\nA=ICE-PWD:" + SECRET + "Upper\r\n"
    write("xml_tree", "ice-password-sdp", b"\x06" + sdp.encode(), truncate=False)
    write("xml_tree", "ice-password-answer", b"\x06" + PAYLOADS["kQNC_VIEWER_START"]["answer"], truncate=False)
    for name, doc in masking.items():
        write("xml_tree", "masking-" + name, b"\x05" + doc, truncate=False)
    write("xml_tree", "config-through-command-masked", b"\x8a" + auth_response(), truncate=False)
    for text in [b"TRUE", b"+1", b"01", b"-0", b"9223372036854775807", b"-9223372036854775808", b"12abc", b"\xd9\xa1"]:
        write("xml_tree", "value-" + text.hex(), b"\x03" + text, truncate=False)

    # Binary readers.
    for variant, payload in PAYLOADS["kQNC_VIEWER_REQUEST_IMAGE_RESPONSE"].items():
        write("binary_readers", "image-" + variant, b"\x00" + payload)
    for variant, payload in PAYLOADS["kQNC_ECHO_INDEX"].items():
        write("binary_readers", "echo-" + variant, b"\x01" + payload)
    for variant, payload in PAYLOADS["kQNC_FILEIO_FILEBLOCK"].items():
        write("binary_readers", "fileblock-" + variant, b"\x02" + payload)
        write("binary_readers", "fileblock-record-" + variant, b"\x03" + payload)

    # Viewer payloads.
    for selector, case in enumerate(["kQNC_VIEWER_REQUEST_IMAGE_RESPONSE", "kQNC_ECHO_INDEX",
                                     "kQNC_VIEWER_DRAW_STROKE", "kQNC_VIEWER_REQUEST_STOP"]):
        for variant, payload in PAYLOADS[case].items():
            write("viewer_payloads", "%s-%s" % (case[5:].lower(), variant), bytes([selector]) + payload)

    # Frame and GUID helpers.
    write("stream_helpers", "header-viewer", b"\x00" + struct.pack("<II", 0x04000002, 5), truncate=False)
    write("stream_helpers", "header-max", b"\x00" + b"\xff\xff\xff\xff\x00\x00\x00\x00", truncate=False)
    write("stream_helpers", "guid-bytes", b"\x01" + bytes.fromhex("33221100554477668899AABBCCDDEEFF"), truncate=False)
    write("stream_helpers", "guid-text", b"\x02" + OWN.encode(), truncate=False)
    write("stream_helpers", "guid-text-lower", b"\x02" + OWN.lower().encode(), truncate=False)
    write("stream_helpers", "guid-text-bad", b"\x02" + OWN.replace("-", "+").encode(), truncate=False)
    write("stream_helpers", "guid-swap", b"\x03" + OWN.encode() + b"tail", truncate=False)
    write("stream_helpers", "guid-swap-short", b"\x03" + OWN[:20].encode(), truncate=False)
    write("stream_helpers", "tile", b"\x04" + struct.pack("<qqq", 1000, 128, 256), truncate=False)
    write("stream_helpers", "frame", b"\x05" + struct.pack("<q", 0x104000002) + b"hello", truncate=False)

    # The frame reader: whole conversations, then the reader's own edge cases, in several chunk sizes.
    handshake = frame("kQNC_AUTH_RESPONSE", PAYLOADS["kQNC_AUTH_RESPONSE"]["ok"]) \
        + frame("kQNC_CONFIG_RESPONSE", PAYLOADS["kQNC_CONFIG_RESPONSE"]["ok"]) \
        + frame("kQNC_CONNECTED_USERS", PAYLOADS["kQNC_CONNECTED_USERS"]["ok"])
    edges = struct.pack("<II", 0, 1234) + struct.pack("<II", 1, 99) + frame("kQNC_LOCK_STATUS", b"") \
        + struct.pack("<II", 3, 10) + b"0123456789" + struct.pack("<II", 0xFFFFFFFF, 2) + b"xy" \
        + frame("kQNC_ECHO_INDEX", PAYLOADS["kQNC_ECHO_INDEX"]["asked-netstats"])
    big = frame("kDEBUGMESSAGE", bytes(i & 0xFF for i in range(3000)))
    oversized = struct.pack("<II", ID["kQNC_CONNECTED_USERS"], 0x7FFFFFFF) + b"<QNC"
    for chunk in (0, 1, 3, 200):
        write("frame_reader", "handshake-chunk%d" % chunk, bytes([chunk]) + handshake, truncate=(chunk == 0))
        write("frame_reader", "edges-chunk%d" % chunk, bytes([chunk]) + edges, truncate=False)
    # Every payload above, a few frames to a seed, so that each seed stays small enough to mutate quickly.
    for i in range(0, len(stream), 6):
        group = b"".join(stream[i:i + 6])
        write("frame_reader", "payloads-%02d" % (i // 6), b"\x00" + group, truncate=False)
        write("frame_reader", "payloads-%02d-chunk7" % (i // 6), b"\x07" + group, truncate=False)
    write("frame_reader", "large-payload-chunk255", b"\xff" + big, truncate=False)
    write("frame_reader", "oversized-length", b"\x00" + oversized, truncate=False)
    # Past the largest pooled payload (1 MiB): a users list of 7,500 participants, then a lock status.
    users = "".join("<ConnectedUser><uniqueId>user-%d</uniqueId><username>Participant %d</username>"
                    "<Role><Name>guest</Name><Id>0</Id><Features>SendFiles</Features></Role></ConnectedUser>" % (n, n)
                    for n in range(7500))
    write("frame_reader", "over-1mib-users", b"\x00" + frame(
        "kQNC_CONNECTED_USERS", ('<?xml version="1.0"?><QNCConnectedUsers><Users>%s</Users></QNCConnectedUsers>' % users).encode())
          + frame("kQNC_LOCK_STATUS", b"Locked"), truncate=False)
    outside_and_picture_seeds()
    lookup_reply_seeds()
    return 0


if __name__ == "__main__":
    sys.exit(main())

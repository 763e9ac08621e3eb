// The hub's HTTP API and event stream over real loopback sockets: the state
// from the model, one command, PATCH with apply's meaning, the limits of a
// request, the token, pages of other sites, and the WebSocket records.
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <functional>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebSocket>

#include <sys/stat.h>

#include "hub_rig.h"
#include "spin.h"
#include "state_copy.h"
#include "sim_document.h"

using namespace quadrel;
using quadrel::test::http;
using quadrel::test::http_raw;
using quadrel::test::HubRig;
using quadrel::test::LineClient;
using quadrel::test::EventClient;
using quadrel::test::apply_record;
using quadrel::test::differences;

namespace {

QJsonObject json(const test::HttpReply& reply) { return QJsonDocument::fromJson(reply.body).object(); }

QByteArray padded(const QByteArray& json, qsizetype size) { return json + QByteArray(size - json.size(), ' '); }

// Every error is a problem document that says its status (a HEAD's, without its body).
void check_problem(const test::HttpReply& reply) {
  if (reply.status < 400) return;
  QCOMPARE(reply.headers.value("content-type"), QByteArray("application/problem+json"));
  if (reply.body.isEmpty() && reply.headers.value("content-length").toInt() > 0) return;
  QCOMPARE(json(reply)["status"].toInt(), reply.status);
  QVERIFY(!json(reply)["detail"].toString().isEmpty());
}

}  // namespace

class TestHubHttp : public QObject {
  Q_OBJECT

 private slots:
  // The state document comes from the hub's model: no traffic per request.
  void the_state_comes_from_the_model() {
    HubRig rig;
    rig.sim.front_panel("MOD005");
    QTRY_COMPARE(rig.hub->link().device().state().mode, 5);
    QTRY_COMPARE(rig.hub->link().queued(), 0);
    QTest::qWait(30);
    rig.sim.clear_log();
    for (int i = 0; i < 5; ++i) {
      const test::HttpReply reply = http(rig.http_port(), "GET", "/api/v1/state");
      QCOMPARE(reply.status, 200);
      QCOMPARE(reply.headers.value("content-type"), QByteArray("application/json"));
      QCOMPARE(json(reply)["mode"].toString(), QStringLiteral("quad"));
      QCOMPARE(json(reply)["routing"].toObject()["C"].toInt(), 3);
    }
    // What each value is, for a page to offer its choices: made from the parameter table.
    const test::HttpReply described = http(rig.http_port(), "GET", "/api/v1/parameters");
    QCOMPARE(described.status, 200);
    QJsonObject mode;
    for (const QJsonValue& p : json(described)["parameters"].toArray())
      if (p["path"] == QJsonValue("mode")) mode = p.toObject();
    QCOMPARE(mode["choices"].toArray().size(), 5);
    QCOMPARE(mode["choices"][4]["word"].toString(), QStringLiteral("quad"));
    QCOMPARE(mode["choices"][4]["caption"].toString(), QStringLiteral("Quad"));
    // The names the panel gives each mode's outputs, and the resolutions with the modes that serve them.
    QCOMPARE(mode["choices"][1]["outputs"].toArray(), (QJsonArray{"AL", "AR", "BL", "BR"}));
    QCOMPARE(mode["choices"][3]["sources"].toArray(), (QJsonArray{"Main", "Sub"}));
    for (const QJsonValue& p : json(described)["parameters"].toArray())
      if (p["path"] == QJsonValue("resolution")) mode = p.toObject();
    QCOMPARE(mode["choices"][2]["caption"].toString(), QStringLiteral("1024x768"));
    QCOMPARE(mode["choices"][2]["modes"].toArray().size(), 5);
    QCOMPARE(rig.sim.log().join(' '), QString());
  }

  // One command and its reply, with the client's exit codes as statuses.
  void one_command_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QJsonValue>("reply");
    QTest::addColumn<QStringList>("device");
    QTest::newRow("answered") << "" << QByteArray(R"({"line":"MOD999"})") << 200 << QJsonValue("MOD001")
                              << QStringList{"MOD999"};
    QTest::newRow("refused") << "err" << QByteArray(R"({"line":"PWR000"})") << 409 << QJsonValue("ERR")
                             << QStringList{"PWR000"};
    QTest::newRow("silence") << "silent" << QByteArray(R"({"line":"PWR000"})") << 504 << QJsonValue()
                             << QStringList{"PWR000"};
    QTest::newRow("link down") << "down" << QByteArray(R"({"line":"PWR000"})") << 503 << QJsonValue()
                               << QStringList{};
    QTest::newRow("not a command") << "" << QByteArray(R"({"line":"PWR002"})") << 422 << QJsonValue()
                                   << QStringList{};
    QTest::newRow("two lines in one") << "" << QByteArray(R"({"line":"PWR000\rPWR001"})") << 422 << QJsonValue()
                                      << QStringList{};
    QTest::newRow("another key") << "" << QByteArray(R"({"line":"MOD999","wait":1})") << 422 << QJsonValue()
                                 << QStringList{};
    QTest::newRow("not JSON") << "" << QByteArray("MOD999") << 400 << QJsonValue() << QStringList{};
    // Sent as given or not at all: "€" is no byte of the device's.
    QTest::newRow("beyond ASCII") << "" << QByteArray(R"({"line":"LAI1abc€"})") << 422 << QJsonValue()
                                  << QStringList{};
  }
  void one_command() {
    QFETCH(QString, fault);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QJsonValue, reply);
    QFETCH(QStringList, device);
    HubRig rig;
    if (fault == "err") rig.faults([](corvane::Faults& f) { f.err = {"PWR"}; });
    if (fault == "silent") rig.faults([](corvane::Faults& f) { f.silent = {"PWR"}; });
    if (fault == "down") {
      rig.faults([](corvane::Faults& f) { f.restart_ms = 3000; });
      rig.sim.restart();
      QTRY_VERIFY(!rig.hub->link().device().link_open());
    }
    const test::HttpReply answer = http(rig.http_port(), "POST", "/api/v1/send", body);
    QCOMPARE(answer.status, status);
    check_problem(answer);
    if (status != 422 && status != 400) QCOMPARE(json(answer)["reply"], reply);
    if (status >= 400) QVERIFY(json(answer).contains("exit_code"));
    QCOMPARE(rig.sim.log().join(' '), device.join(' '));
  }

  // PATCH: a partial document with apply's meaning, verified, with the exit
  // code as the status. Nothing is sent for a document that is not whole.
  void patch_applies_a_partial_state_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("device");  // its first commands
    QTest::newRow("mode") << "" << QByteArray(R"({"mode":"quad"})") << 200 << QStringList{"MOD005", "OUT001"};
    QTest::newRow("routing") << "" << QByteArray(R"({"routing":{"B":3}})") << 200
                             << QStringList{"OUT002", "INP003"};
    QTest::newRow("what it holds already") << "" << QByteArray(R"({"mode":"matrix"})") << 200 << QStringList{};
    QTest::newRow("unknown key") << "" << QByteArray(R"({"Mode":"quad"})") << 422 << QStringList{};
    QTest::newRow("unknown key inside") << "" << QByteArray(R"({"bezel":{"width":3}})") << 422 << QStringList{};
    QTest::newRow("bad value") << "" << QByteArray(R"({"mode":"hexagon"})") << 422 << QStringList{};
    QTest::newRow("refused") << "err" << QByteArray(R"({"mode":"quad"})") << 409 << QStringList{"MOD005"};
    QTest::newRow("device holds another value") << "" << QByteArray(R"({"bezel":{"h":254}})") << 409
                                                << QStringList{"BEH254"};
    QTest::newRow("link down") << "down" << QByteArray(R"({"mode":"quad"})") << 503 << QStringList{};
    QTest::newRow("not JSON") << "" << QByteArray(R"({"mode":)") << 400 << QStringList{};
  }
  void patch_applies_a_partial_state() {
    QFETCH(QString, fault);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QStringList, device);
    HubRig rig;
    if (fault == "err") rig.faults([](corvane::Faults& f) { f.err = {"MOD"}; });
    if (fault == "down") {
      rig.faults([](corvane::Faults& f) { f.restart_ms = 3000; });
      rig.sim.restart();
      QTRY_VERIFY(!rig.hub->link().device().link_open());
    }
    const test::HttpReply answer = http(rig.http_port(), "PATCH", "/api/v1/state", body);
    QCOMPARE(answer.status, status);
    check_problem(answer);
    QVERIFY(json(answer).contains("errors"));
    if (status == 422) QVERIFY(json(answer)["errors"].toArray()[0].toObject()["pointer"].toString().startsWith('/'));
    QCOMPARE(rig.sim.log().mid(0, device.size()), device);
    if (device.isEmpty()) QCOMPARE(rig.sim.log(), QStringList{});
  }

  // A change made through the API reaches the protocol clients and the event stream.
  void api_changes_reach_every_client() {
    HubRig rig;
    LineClient panel(rig.port());
    EventClient events(rig.http_port());
    QVERIFY(events.wait_records(1));
    QCOMPARE(events.records[0]["event"].toString(), QStringLiteral("state"));
    const QJsonObject first = events.records[0]["state"].toObject();
    QCOMPARE(first["link"].toObject()["state"].toString(), QStringLiteral("up"));
    QCOMPARE(first["key_lock"].toBool(true), false);
    QCOMPARE(http(rig.http_port(), "POST", "/api/v1/send", R"({"line":"LCK001"})").status, 200);
    QVERIFY(panel.wait_lines(1));
    QCOMPARE(panel.lines(), QStringList{"LCK001"});
    QVERIFY(events.wait_records(2));
    QCOMPARE(events.records[1]["line"].toString(), QStringLiteral("LCK001"));
    QCOMPARE(events.records[1]["field"].toString(), QStringLiteral("key_lock"));
    QCOMPARE(events.records[1]["value"].toBool(), true);
  }

  // A consumer that keeps the snapshot and applies each record holds the
  // device's state: after a recall, a read and a change by a client of the
  // protocol port, front-panel changes, and a power cut with changes meanwhile (each
  // told before "back"). Within 100 ms of the device's report (for the power
  // cut: of the link's return) its copy is GET /api/v1/state, which is the
  // simulator's own state.
  void a_consumer_holds_the_devices_state() {
    HubRig rig;
    rig.faults([](corvane::Faults& f) { f.restart_ms = 400; });
    corvane::Preset& preset = rig.sim.device().state().presets[1];
    preset = {5, {4, 3, 2, 1}, 2, 2, {}, 3, 2, 2, 4};
    for (int ch = 0; ch < 4; ++ch) preset.picture[ch] = {10 + ch, 20 + ch, 30 + ch, 40 + ch};
    const quint16 port = rig.http_port();
    EventClient events(port);
    QVERIFY(events.wait_records(1));
    // Where the copy, what GET serves and the device differ; nothing once they
    // agree. `get`: asked over HTTP, else taken as the hub makes it (as the
    // watch below looks every millisecond).
    auto disagreement = [&](bool get = true) {
      QJsonObject served = get ? json(http(port, "GET", "/api/v1/state")) : rig.hub->http().state_json();
      QStringList found = differences(test::copy_of(events.records), served);
      served.remove("link");
      found << differences(served, test::expected_json(rig.sim.device().state(), rig.hub->options().resolutions));
      return found;
    };
    QElapsedTimer since;  // the device's report
    auto agree = [&](const char* after) {
      // The three agree, and GET says so too.
      const bool agreed = test::spin_until([&] { return disagreement(false).isEmpty(); },
                                           static_cast<int>(std::max<qint64>(0, 100 * test::kSlowdown - since.elapsed()))) &&
                          disagreement().isEmpty();
      QVERIFY2(agreed, qPrintable(QStringLiteral("after %1 (%2 ms): %3")
                                      .arg(after)
                                      .arg(since.elapsed())
                                      .arg(disagreement().join("; "))));
    };
    // A client of the protocol port (the client program, as a panel's link is one), through the hub.
    auto client = [&](const QStringList& args) {
      QProcess cli;
      cli.start(QUADREL_CLI_PATH, QStringList{"--tcp", QStringLiteral("127.0.0.1:%1").arg(rig.port())} + args);
      QVERIFY(QTest::qWaitFor([&] { return cli.state() == QProcess::NotRunning; }, 10000));
      since.start();
      QVERIFY2(cli.exitCode() == 0, cli.readAllStandardError().constData());
    };
    client({"preset", "recall", "2"});
    agree("a recall");
    client({"status"});
    agree("a read");
    client({"picture", "C", "hue", "33"});
    agree("a client's change");
    since.start();
    rig.sim.front_panel("MOD004");
    rig.sim.front_panel("LCK001");
    rig.sim.front_panel("BEH042");
    rig.sim.front_panel("RES001");
    agree("front-panel changes");
    const qsizetype before = events.records.size();
    rig.sim.restart();
    QTRY_VERIFY(!rig.hub->link().up());
    corvane::DeviceState& s = rig.sim.device().state();
    s.mode = 1;
    s.key_lock = false;
    s.audio_edid = 4;
    s.labels[2] = "Lectern";
    QVERIFY(QTest::qWaitFor([&] { return rig.hub->link().up(); }, 5000));
    since.start();
    agree("a power cut with changes meanwhile");
    QStringList told;
    for (qsizetype i = before; i < events.records.size(); ++i)
      told << events.records[i]["event"].toString(events.records[i]["field"].toString());
    QCOMPARE(told.first(), QStringLiteral("lost"));
    QCOMPARE(told.last(), QStringLiteral("back"));
    for (const char* field : {"mode", "key_lock", "audio.edid", "labels.text.3"})
      QVERIFY2(told.indexOf(field) > 0 && told.indexOf(field) < told.indexOf("back"), qPrintable(told.join(' ')));
    // The health says the same as the link.
    QCOMPARE(json(http(port, "GET", "/api/v1/health"))["link"].toObject()["state"].toString(), QStringLiteral("up"));
  }

  // While the device is away the document says so, and the health answers 503.
  void the_link_is_in_the_document_and_the_health() {
    HubRig rig;
    rig.faults([](corvane::Faults& f) { f.restart_ms = 3000; });
    const quint16 port = rig.http_port();
    const QJsonObject up = json(http(port, "GET", "/api/v1/state"))["link"].toObject();
    QCOMPARE(up["state"].toString(), QStringLiteral("up"));
    QCOMPARE(up["target"].toString(), QStringLiteral("tcp 127.0.0.1:%1").arg(rig.sim.tcp_port()));
    QVERIFY(QDateTime::fromString(up["since"].toString(), Qt::ISODateWithMs).isValid());
    QVERIFY(up["since"].toString().endsWith('Z'));
    QCOMPARE(http(port, "GET", "/api/v1/health").status, 200);
    rig.sim.restart();
    QTRY_VERIFY(!rig.hub->link().up());
    const test::HttpReply health = http(port, "GET", "/api/v1/health");
    QCOMPARE(health.status, 503);
    QCOMPARE(health.headers.value("content-type"), QByteArray("application/json"));
    const QJsonObject down = json(health)["link"].toObject();
    QCOMPARE(down["state"].toString(), QStringLiteral("down"));
    QVERIFY(!down["reason"].toString().isEmpty());
    QCOMPARE(json(http(port, "GET", "/api/v1/state"))["link"], QJsonValue(down));
  }

  // The limits of a request, and what a browser would need to let another site in.
  void requests_are_bounded_and_kept_to_this_site_data() {
    QTest::addColumn<QByteArray>("request");  // "%P" stands for the port, "%H" for this machine's name
    QTest::addColumn<int>("status");
    const QByteArray get = "GET /api/v1/state HTTP/1.1\r\nHost: 127.0.0.1:%P\r\nConnection: close\r\n";
    const QByteArray ws = "GET /api/v1/events HTTP/1.1\r\nHost: 127.0.0.1:%P\r\nUpgrade: websocket\r\n"
                          "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
    QByteArray fields;
    for (int i = 0; i < 98; ++i) fields += "X-" + QByteArray::number(i) + ": 1\r\n";
    const QByteArray post = "POST /api/v1/send HTTP/1.1\r\nHost: 127.0.0.1:%P\r\nConnection: close\r\n";
    const QByteArray json = "Content-Type: application/json\r\n";
    const QByteArray biggest = padded(R"({"line":"MOD999"})", hub::HttpApi::kMaxBody);
    QTest::newRow("largest body") << post + json + "Content-Length: 65536\r\n\r\n" + biggest << 200;
    QTest::newRow("one byte more") << post + json + "Content-Length: 65537\r\n\r\n" + biggest + ' ' << 413;
    QTest::newRow("announced only") << post + json + "Content-Length: 1000000000\r\n\r\n" << 413;
    QTest::newRow("chunked") << post + json + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n" << 411;
    QTest::newRow("headers too long") << post + "X-Pad: " + QByteArray(17 * 1024, 'a') + "\r\n\r\n" << 431;
    QTest::newRow("100 header fields") << get + fields + "\r\n" << 200;
    QTest::newRow("101 header fields") << get + fields + "X-Last: 1\r\n\r\n" << 431;
    QTest::newRow("two framings") << post + json + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n" << 400;
    QTest::newRow("not a request line") << QByteArray("GARBAGE\r\n\r\n") << 400;
    QTest::newRow("a space in the path") << QByteArray("GET /api/v1/ state HTTP/1.1\r\nHost: 127.0.0.1:%P\r\n\r\n") << 400;
    QTest::newRow("no request at all") << QByteArray("\x16\x03\x01\x02\x10\x01\x07\x01\xfc\x03\x03\n") << 400;
    QTest::newRow("another version") << QByteArray(get).replace("HTTP/1.1", "HTTP/9.9") + "\r\n" << 505;
    QTest::newRow("HTTP/1.0") << QByteArray(get).replace("HTTP/1.1", "HTTP/1.0") + "\r\n" << 200;
    QTest::newRow("an unknown method") << QByteArray(get).replace("GET", "BREW") + "\r\n" << 501;
    QTest::newRow("no Host") << QByteArray("GET /api/v1/state HTTP/1.1\r\nConnection: close\r\n\r\n") << 400;
    QTest::newRow("a field folded") << get + "X-A: a\r\n b\r\n\r\n" << 400;
    QTest::newRow("HEAD") << QByteArray(get).replace("GET", "HEAD") + "\r\n" << 200;
    QTest::newRow("HEAD from another site") << QByteArray(get).replace("GET", "HEAD") + "Origin: http://evil.example\r\n\r\n"
                                            << 403;
    QTest::newRow("this machine's name") << QByteArray(get).replace("127.0.0.1", "%H") + "\r\n" << 200;
    QTest::newRow("a WebSocket without Connection") << ws + "\r\n" << 400;
    QTest::newRow("a WebSocket among other upgrades") << QByteArray(ws).replace("websocket", "websocket, h2c") +
                                                             "Connection: Upgrade\r\n\r\n" << 400;
    QTest::newRow("a WebSocket of another site") << ws + "Connection: Upgrade\r\nOrigin: http://evil.example\r\n\r\n"
                                                 << 403;
    QTest::newRow("a WebSocket of another version") << QByteArray(ws).replace(": 13", ": 99") +
                                                           "Connection: Upgrade\r\n\r\n" << 426;
    QTest::newRow("not JSON") << post + "Content-Type: text/plain\r\nContent-Length: 17\r\n\r\n{\"line\":\"MOD999\"}"
                              << 415;
    QTest::newRow("another site's name") << QByteArray("GET /api/v1/state HTTP/1.1\r\nHost: evil.example:%P\r\n"
                                                       "Connection: close\r\n\r\n") << 403;
    QTest::newRow("another site's page") << QByteArray("GET /api/v1/state HTTP/1.1\r\nHost: 127.0.0.1:%P\r\n"
                                                       "Origin: http://evil.example\r\nConnection: close\r\n\r\n")
                                         << 403;
    QTest::newRow("this site's page") << QByteArray("GET /api/v1/state HTTP/1.1\r\nHost: localhost:%P\r\n"
                                                    "Origin: http://localhost:%P\r\nConnection: close\r\n\r\n")
                                      << 200;
    QTest::newRow("a browser's question") << QByteArray("OPTIONS /api/v1/send HTTP/1.1\r\nHost: 127.0.0.1:%P\r\n"
                                                        "Origin: http://127.0.0.1:%P\r\nConnection: close\r\n\r\n")
                                          << 405;
    QTest::newRow("web panel") << QByteArray("GET / HTTP/1.1\r\nHost: 127.0.0.1:%P\r\nConnection: close\r\n\r\n")
                               << 200;
    QTest::newRow("outside the web panel") << QByteArray("GET /../CMakeLists.txt HTTP/1.1\r\nHost: 127.0.0.1:%P\r\n"
                                                         "Connection: close\r\n\r\n") << 404;
    QTest::newRow("no such call") << QByteArray("GET /api/v1/status HTTP/1.1\r\nHost: 127.0.0.1:%P\r\n"
                                                "Connection: close\r\n\r\n") << 404;
    QTest::newRow("events without upgrade") << QByteArray("GET /api/v1/events HTTP/1.1\r\nHost: 127.0.0.1:%P\r\n"
                                                          "Connection: close\r\n\r\n") << 426;
  }
  void requests_are_bounded_and_kept_to_this_site() {
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    HubRig rig;
    const test::HttpReply reply =
        http_raw(rig.http_port(), QByteArray(request)
                                      .replace("%P", QByteArray::number(rig.http_port()))
                                      .replace("%H", QHostInfo::localHostName().toUtf8()));
    QCOMPARE(reply.status, status);
    check_problem(reply);
    // One answer, and the connection closed after a refusal: no upgrade follows it.
    QVERIFY2(!reply.body.contains("Switching Protocols"), reply.body.constData());
    for (const QByteArray& name : reply.headers.keys()) QVERIFY2(!name.startsWith("access-control"), name);
    if (status == 200 && request.startsWith("GET / "))
      QVERIFY(reply.headers.value("content-security-policy").contains("default-src 'self'"));
    if (request.startsWith("HEAD")) {
      QVERIFY(reply.body.isEmpty());
      if (status == 200)
        QCOMPARE(reply.headers.value("content-length").toInt(), http(rig.http_port(), "GET", "/api/v1/state").body.size());
    } else if (status == 403) {  // what was refused
      QVERIFY(json(reply)["detail"].toString().contains(request.contains("Origin") ? "Origin" : "Host"));
    }
  }

  // Beyond loopback every call carries the token; the page's files need none.
  void the_token_guards_every_call_data() {
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("authorization");
    QTest::addColumn<int>("status");
    QTest::newRow("none") << QByteArray("/api/v1/state") << QByteArray() << 401;
    QTest::newRow("wrong") << QByteArray("/api/v1/state") << QByteArray("Bearer 0123456789abcdef0123") << 401;
    QTest::newRow("one character short") << QByteArray("/api/v1/state") << QByteArray("Bearer %S") << 401;
    QTest::newRow("one character more") << QByteArray("/api/v1/state") << QByteArray("Bearer %T0") << 401;
    QTest::newRow("right") << QByteArray("/api/v1/state") << QByteArray("Bearer %T") << 200;
    QTest::newRow("the scheme in lower case") << QByteArray("/api/v1/state") << QByteArray("bearer %T") << 200;
    QTest::newRow("the description") << QByteArray("/api/v1/openapi.json") << QByteArray() << 401;
    QTest::newRow("not bearer") << QByteArray("/api/v1/state") << QByteArray("Basic %T") << 401;
    QTest::newRow("the page") << QByteArray("/") << QByteArray() << 200;
  }
  void the_token_guards_every_call() {
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, authorization);
    QFETCH(int, status);
    QTemporaryDir dir;
    const QString token_file = dir.filePath("quadrel/hub-token");
    HubRig rig([&](hub::HubOptions& o, corvane::SimServer&) { o.token_file = token_file; });
    QFile file(token_file);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray token = file.readAll().trimmed();
    QCOMPARE(token.size(), 64);
    QCOMPARE(QFileInfo(token_file).permissions(),
             QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    QList<QByteArray> headers;
    if (!authorization.isEmpty())
      headers << "Authorization: " + QByteArray(authorization).replace("%S", token.chopped(1)).replace("%T", token);
    const test::HttpReply reply = http(rig.http_port(), "GET", path, {}, headers);
    QCOMPARE(reply.status, status);
    check_problem(reply);
    if (status == 401) QCOMPARE(reply.headers.value("www-authenticate"), QByteArray("Bearer"));
  }

  // As ssh with a key: a token file others may read is refused, with the
  // command that mends it; a link is judged by what it leads to.
  void a_token_file_is_its_owners_alone_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("link");
    QTest::addColumn<bool>("taken");
    QTest::newRow("0600") << 0600 << false << true;
    QTest::newRow("0400") << 0400 << false << true;
    QTest::newRow("0640") << 0640 << false << false;
    QTest::newRow("0666") << 0666 << false << false;
    QTest::newRow("a link to a 0644 file") << 0644 << true << false;
    QTest::newRow("a link to a 0600 file") << 0600 << true << true;
  }
  void a_token_file_is_its_owners_alone() {
    QFETCH(int, mode);
    QFETCH(bool, link);
    QFETCH(bool, taken);
    QTemporaryDir dir;
    const QString path = test::token_file(dir);
    QVERIFY(::chmod(QFile::encodeName(path).constData(), static_cast<mode_t>(mode)) == 0);
    const QString used = link ? dir.filePath("link") : path;
    if (link) QVERIFY(QFile::link(path, used));
    bool created = false;
    QString error;
    const auto token = hub::Access::load_or_create(used, &created, &error);
    QCOMPARE(token.has_value(), taken);
    if (!taken) QVERIFY2(error.contains("chmod 600 " + used) && error.contains(QString::number(mode, 8)), qPrintable(error));
  }

  // The state's entity tag: a read answers 304 while nothing changed, and a
  // change made against a state that changed since sends nothing (412).
  void the_state_has_an_etag() {
    HubRig rig;
    const test::HttpReply first = http(rig.http_port(), "GET", "/api/v1/state");
    const QByteArray tag = first.headers.value("etag");
    QCOMPARE(tag.size(), 34);
    QCOMPARE(http(rig.http_port(), "GET", "/api/v1/state", {}, {"If-None-Match: " + tag}).status, 304);
    QCOMPARE(http(rig.http_port(), "PATCH", "/api/v1/state", R"({"key_lock":true})", {"If-Match: " + tag}).status, 200);
    QTRY_COMPARE(rig.sim.device().state().key_lock, true);
    const QByteArray now = http(rig.http_port(), "GET", "/api/v1/state").headers.value("etag");
    QVERIFY(now != tag);
    rig.sim.clear_log();
    const test::HttpReply stale = http(rig.http_port(), "PATCH", "/api/v1/state", R"({"mode":"quad"})", {"If-Match: " + tag});
    QCOMPARE(stale.status, 412);
    check_problem(stale);
    QCOMPARE(stale.headers.value("etag"), now);
    QCOMPARE(rig.sim.log(), QStringList{});
    QCOMPARE(http(rig.http_port(), "PATCH", "/api/v1/state", R"({"mode":"quad"})", {"If-Match: *"}).status, 200);
  }

  // The event stream takes the token in its request's header or, from a
  // page, in its first message; another path or site is closed at once.
  void the_event_stream_takes_the_token_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("admitted");
    QTest::newRow("header") << "header" << true;
    QTest::newRow("wrong header") << "wrong header" << false;
    QTest::newRow("first message") << "message" << true;
    QTest::newRow("a report before the message") << "report, message" << true;
    QTest::newRow("wrong message") << "wrong message" << false;
    QTest::newRow("another path") << "path" << false;
    QTest::newRow("another site") << "origin" << false;
  }
  void the_event_stream_takes_the_token() {
    QFETCH(QString, how);
    QFETCH(bool, admitted);
    QTemporaryDir dir;
    HubRig rig([&](hub::HubOptions& o, corvane::SimServer&) { o.token_file = test::token_file(dir); });
    QList<QByteArray> headers;
    if (how == "header") headers << "Authorization: Bearer correct-horse-battery-staple";
    if (how == "wrong header") headers << "Authorization: Bearer correct-horse-battery-stapler";
    EventClient events(rig.http_port(), headers, how == "path" ? "/api/v1/other" : "/api/v1/events",
                       how == "origin" ? "http://evil.example" : QString());
    QVERIFY(QTest::qWaitFor([&] { return events.socket.state() == QAbstractSocket::ConnectedState; }, 2000) ||
            !admitted);
    if (how.startsWith("report")) {
      // Not admitted yet: what the device reports meanwhile is not its to hear.
      rig.sim.front_panel("LCK001");
      QTRY_COMPARE(rig.hub->link().device().state().key_lock, true);
      QTest::qWait(50);
      QVERIFY(events.records.isEmpty());
    }
    if (how == "message" || how == "report, message") events.socket.sendTextMessage(R"({"token":"correct-horse-battery-staple"})");
    if (how == "wrong message") events.socket.sendTextMessage(R"({"token":"nope"})");
    if (admitted) {
      QVERIFY(events.wait_records(1));
      QCOMPARE(events.records[0]["event"].toString(), QStringLiteral("state"));
      QCOMPARE(rig.hub->events().clients(), 1);
    } else {
      QVERIFY(events.wait_closed());
      QVERIFY(events.records.isEmpty());
      QCOMPARE(rig.hub->events().clients(), 0);
    }
  }

  // The API's description is a valid OpenAPI 3.1 document, served with the
  // state's schema beside it, and every answer the hub gives is one it
  // documents: status, headers, media type and schema, event records too.
  void the_description_matches_the_answers() {
    HubRig rig;
    rig.faults([](corvane::Faults& f) { f.err = {"PWR"}; });
    const quint16 port = rig.http_port();
    EventClient events(port);
    QVERIFY(events.wait_records(1));
    QJsonArray observed;
    auto note = [&](const QByteArray& method, const QString& path, const test::HttpReply& r) {
      QJsonObject headers;
      for (auto it = r.headers.begin(); it != r.headers.end(); ++it) headers[QString::fromLatin1(it.key())] = QString::fromLatin1(it.value());
      const QJsonDocument doc = QJsonDocument::fromJson(r.body);
      observed.append(QJsonObject{{"method", QString::fromLatin1(method)}, {"path", path}, {"status", r.status},
                                  {"type", QString::fromLatin1(r.headers.value("content-type"))}, {"headers", headers},
                                  {"body", r.body.isEmpty() ? QJsonValue() : doc.isObject() ? QJsonValue(doc.object())
                                                                                            : QJsonValue(QString::fromUtf8(r.body))}});
    };
    const QByteArray tag = http(port, "GET", "/api/v1/state").headers.value("etag");
    const struct {
      QByteArray method;
      QString path;
      QByteArray body;
      QList<QByteArray> headers;
    } calls[] = {
        {"GET", "/api/v1/state", {}, {}},
        {"GET", "/api/v1/state", {}, {"If-None-Match: " + tag}},
        {"HEAD", "/api/v1/state", {}, {}},
        {"HEAD", "/api/v1/state", {}, {"If-None-Match: " + tag}},
        {"PATCH", "/api/v1/state", R"({"routing":{"B":3}})", {"If-Match: " + tag}},
        {"PATCH", "/api/v1/state", R"({"routing":{"B":3}})", {"If-Match: " + tag}},
        {"PATCH", "/api/v1/state", R"({"mode":"hexagon"})", {}},
        {"PATCH", "/api/v1/state", R"({"power":"standby"})", {}},
        {"PATCH", "/api/v1/state", "{", {}},
        {"DELETE", "/api/v1/state", {}, {}},
        {"POST", "/api/v1/send", R"({"line":"MOD999"})", {}},
        {"POST", "/api/v1/send", R"({"line":"PWR000"})", {}},
        {"POST", "/api/v1/send", R"({"line":"MOD9"})", {}},
        {"GET", "/api/v1/events", {}, {}},
        {"GET", "/api/v1/openapi.json", {}, {}},
        {"HEAD", "/api/v1/openapi.json", {}, {}},
        {"GET", "/api/v1/schema.json", {}, {}},
        {"HEAD", "/api/v1/schema.json", {}, {}},
        {"GET", "/api/v1/health", {}, {}},
        {"HEAD", "/api/v1/health", {}, {}},
        {"PATCH", "/api/v1/state", R"({"link":{"state":"down"},"aspect":"full"})", {}},
        {"GET", "/api/v1/parameters", {}, {}},
        {"HEAD", "/api/v1/parameters", {}, {}},
    };
    QTemporaryDir dir;
    for (const auto& call : calls) {
      const test::HttpReply reply = http(port, call.method, call.path.toLatin1(), call.body, call.headers);
      QVERIFY2(reply.status != 0, qPrintable(call.method + ' ' + call.path));
      note(call.method, call.path, reply);
      if (call.method == "GET" && call.path.endsWith(".json")) {
        QFile file(dir.filePath(call.path.section('/', -1)));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(reply.body) == reply.body.size());
      }
    }
    rig.sim.front_panel("MOD003");
    QVERIFY(events.wait_records(5));  // the state, the routing change, the power refused, the mode, the state
    for (const QJsonObject& record : std::as_const(events.records))
      observed.append(QJsonObject{{"method", "WS"}, {"path", "/api/v1/events"}, {"status", 101}, {"body", record}});
    QFile answers(dir.filePath("observed.json"));
    QVERIFY(answers.open(QIODevice::WriteOnly));
    answers.write(QJsonDocument(observed).toJson());
    answers.close();
    QProcess check;
    check.start("python3", {QStringLiteral(QUADREL_SOURCE_DIR "/tests/support/check_openapi.py"),
                            QStringLiteral(QUADREL_SOURCE_DIR "/tests/support/openapi-3.1.schema.json"),
                            dir.filePath("openapi.json"), dir.filePath("schema.json"), answers.fileName()});
    QVERIFY(check.waitForFinished(30000));
    const QByteArray said = check.readAllStandardOutput() + check.readAllStandardError();
    QVERIFY2(check.exitStatus() == QProcess::NormalExit && check.exitCode() == 0, said.constData());
    // The same description as the one the package holds.
    QFile shipped(QStringLiteral(QUADREL_SOURCE_DIR "/share/hub/openapi.json"));
    QVERIFY(shipped.open(QIODevice::ReadOnly));
    QCOMPARE(http(port, "GET", "/api/v1/openapi.json").body, shipped.readAll());
  }
};

QTEST_GUILESS_MAIN(TestHubHttp)
#include "test_hub_http.moc"

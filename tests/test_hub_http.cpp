// The hub's HTTP API and event stream over real loopback sockets: the state
// from the model, one command, PATCH with apply's meaning, the limits of a
// request, the token, pages of other sites, and the WebSocket records.
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebSocket>

#include "hub_rig.h"

using namespace quadrel;
using quadrel::test::http;
using quadrel::test::http_raw;
using quadrel::test::HubRig;
using quadrel::test::LineClient;

namespace {

QJsonObject json(const test::HttpReply& reply) { return QJsonDocument::fromJson(reply.body).object(); }

// A WebSocket client of the event stream, with its records.
struct EventClient {
  QWebSocket socket;
  QList<QJsonObject> records;
  explicit EventClient(quint16 port, const QList<QByteArray>& headers = {}, const QString& path = "/api/v1/events",
                       const QString& origin = {})
      : socket(origin) {
    QObject::connect(&socket, &QWebSocket::textMessageReceived,
                     [this](const QString& text) { records << QJsonDocument::fromJson(text.toUtf8()).object(); });
    QNetworkRequest request(QUrl(QStringLiteral("ws://127.0.0.1:%1%2").arg(port).arg(path)));
    for (const QByteArray& header : headers) {
      const qsizetype colon = header.indexOf(':');
      request.setRawHeader(header.left(colon), header.mid(colon + 1).trimmed());
    }
    socket.open(request);
  }
  bool wait_records(int n, int ms = 2000) { return QTest::qWaitFor([&] { return records.size() >= n; }, ms); }
  bool wait_closed(int ms = 2000) {
    return QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, ms);
  }
};

QByteArray padded(const QByteArray& json, qsizetype size) { return json + QByteArray(size - json.size(), ' '); }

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
    if (status != 422 && status != 400) QCOMPARE(json(answer)["reply"], reply);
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
    QVERIFY(json(answer).contains("errors"));
    QCOMPARE(rig.sim.log().mid(0, device.size()), device);
    if (device.isEmpty()) QCOMPARE(rig.sim.log(), QStringList{});
  }

  // A change made through the API reaches the protocol clients and the event stream.
  void api_changes_reach_every_client() {
    HubRig rig;
    LineClient panel(rig.port());
    EventClient events(rig.http_port());
    QVERIFY(events.wait_records(1));
    QCOMPARE(events.records[0]["event"].toString(), QStringLiteral("back"));
    QCOMPARE(http(rig.http_port(), "POST", "/api/v1/send", R"({"line":"LCK001"})").status, 200);
    QVERIFY(panel.wait_lines(1));
    QCOMPARE(panel.lines(), QStringList{"LCK001"});
    QVERIFY(events.wait_records(2));
    QCOMPARE(events.records[1]["line"].toString(), QStringLiteral("LCK001"));
    QCOMPARE(events.records[1]["field"].toString(), QStringLiteral("key_lock"));
    QCOMPARE(events.records[1]["value"].toBool(), true);
  }

  // The event stream: the device's reports and the link's state, as records.
  void the_event_stream_carries_reports_and_the_link() {
    HubRig rig;
    rig.faults([](corvane::Faults& f) { f.restart_ms = 200; });
    EventClient events(rig.http_port());
    QVERIFY(events.wait_records(1));
    rig.sim.front_panel("MOD003");
    QVERIFY(events.wait_records(2));
    QCOMPARE(events.records[1]["code"].toString(), QStringLiteral("MOD"));
    QCOMPARE(events.records[1]["field"].toString(), QStringLiteral("mode"));
    QCOMPARE(events.records[1]["value"].toString(), QStringLiteral("tv-wall"));
    QVERIFY(events.records[1]["time"].toString().contains('T'));
    // What the new mode shows, as the hub read it next.
    QTRY_COMPARE(rig.hub->link().queued(), 0);
    QVERIFY(events.wait_records(3));
    QCOMPARE(events.records[2]["field"].toString(), QStringLiteral("routing"));
    const qsizetype before = events.records.size();
    rig.sim.drop_connection();
    QVERIFY(events.wait_records(before + 2, 5000));
    QCOMPARE(events.records[before]["event"].toString(), QStringLiteral("lost"));
    QVERIFY(!events.records[before]["reason"].toString().isEmpty());
    QCOMPARE(events.records[before + 1]["event"].toString(), QStringLiteral("back"));
  }

  // The limits of a request, and what a browser would need to let another site in.
  void requests_are_bounded_and_kept_to_this_site_data() {
    QTest::addColumn<QByteArray>("request");  // "%P" stands for the port
    QTest::addColumn<int>("status");
    const QByteArray post = "POST /api/v1/send HTTP/1.1\r\nHost: 127.0.0.1:%P\r\nConnection: close\r\n";
    const QByteArray json = "Content-Type: application/json\r\n";
    const QByteArray biggest = padded(R"({"line":"MOD999"})", hub::HttpApi::kMaxBody);
    QTest::newRow("largest body") << post + json + "Content-Length: 65536\r\n\r\n" + biggest << 200;
    QTest::newRow("one byte more") << post + json + "Content-Length: 65537\r\n\r\n" + biggest + ' ' << 413;
    QTest::newRow("announced only") << post + json + "Content-Length: 1000000000\r\n\r\n" << 413;
    QTest::newRow("chunked") << post + json + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n" << 411;
    QTest::newRow("headers too long") << post + "X-Pad: " + QByteArray(17 * 1024, 'a') + "\r\n\r\n" << 431;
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
        http_raw(rig.http_port(), QByteArray(request).replace("%P", QByteArray::number(rig.http_port())));
    QCOMPARE(reply.status, status);
    for (const QByteArray& name : reply.headers.keys()) QVERIFY2(!name.startsWith("access-control"), name);
    if (status == 200 && request.startsWith("GET / "))
      QVERIFY(reply.headers.value("content-security-policy").contains("default-src 'self'"));
  }

  // Beyond loopback every call carries the token; the page's files need none.
  void the_token_guards_every_call_data() {
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("authorization");
    QTest::addColumn<int>("status");
    QTest::newRow("none") << QByteArray("/api/v1/state") << QByteArray() << 401;
    QTest::newRow("wrong") << QByteArray("/api/v1/state") << QByteArray("Bearer 0123456789abcdef0123") << 401;
    QTest::newRow("one character short") << QByteArray("/api/v1/state") << QByteArray("Bearer %T").chopped(1) << 401;
    QTest::newRow("right") << QByteArray("/api/v1/state") << QByteArray("Bearer %T") << 200;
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
    if (!authorization.isEmpty()) headers << "Authorization: " + QByteArray(authorization).replace("%T", token);
    QCOMPARE(http(rig.http_port(), "GET", path, {}, headers).status, status);
  }

  // The event stream takes the token in its request's header or, from a
  // page, in its first message; another path or site is closed at once.
  void the_event_stream_takes_the_token_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("admitted");
    QTest::newRow("header") << "header" << true;
    QTest::newRow("wrong header") << "wrong header" << false;
    QTest::newRow("first message") << "message" << true;
    QTest::newRow("wrong message") << "wrong message" << false;
    QTest::newRow("another path") << "path" << false;
    QTest::newRow("another site") << "origin" << false;
  }
  void the_event_stream_takes_the_token() {
    QFETCH(QString, how);
    QFETCH(bool, admitted);
    QTemporaryDir dir;
    const QString token_file = dir.filePath("token");
    QFile file(token_file);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("correct-horse-battery-staple\n");
    file.close();
    HubRig rig([&](hub::HubOptions& o, corvane::SimServer&) { o.token_file = token_file; });
    QList<QByteArray> headers;
    if (how == "header") headers << "Authorization: Bearer correct-horse-battery-staple";
    if (how == "wrong header") headers << "Authorization: Bearer correct-horse-battery-stapler";
    EventClient events(rig.http_port(), headers, how == "path" ? "/api/v1/other" : "/api/v1/events",
                       how == "origin" ? "http://evil.example" : QString());
    QVERIFY(QTest::qWaitFor([&] { return events.socket.state() == QAbstractSocket::ConnectedState; }, 2000) ||
            !admitted);
    if (how == "message") events.socket.sendTextMessage(R"({"token":"correct-horse-battery-staple"})");
    if (how == "wrong message") events.socket.sendTextMessage(R"({"token":"nope"})");
    if (admitted) {
      QVERIFY(events.wait_records(1));
      QCOMPARE(rig.hub->events().clients(), 1);
    } else {
      QVERIFY(events.wait_closed());
      QVERIFY(events.records.isEmpty());
      QCOMPARE(rig.hub->events().clients(), 0);
    }
  }
};

QTEST_GUILESS_MAIN(TestHubHttp)
#include "test_hub_http.moc"

// Clients that would take the hub from everyone else, on loopback and in
// bounded counts, with the HTTP port's waits shortened: every slot comes back
// whatever becomes of its connection, a request is refused before its body
// is read, the idle and the slow give way to a client that means business,
// one client's question never moves another's output, a storm of the
// device's reports neither floods the device nor keeps a client waiting, and
// a stop, a client gone or the device gone mid-request cuts it short cleanly.
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QWebSocket>
#include <algorithm>
#include <memory>
#include <vector>

#include "hub_rig.h"

using namespace quadrel;
using quadrel::test::http;
using quadrel::test::HubRig;
using quadrel::test::LineClient;

namespace {

const QByteArray kHost = "Host: 127.0.0.1\r\n";

// A raw connection to a port: bytes out, everything that comes back.
struct Raw {
  QTcpSocket socket;
  QByteArray in;
  explicit Raw(quint16 port, const QByteArray& bytes = {}) {
    QObject::connect(&socket, &QTcpSocket::readyRead, [this] { in += socket.readAll(); });
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(2000)) qFatal("no connection");
    send(bytes);
  }
  void send(const QByteArray& bytes) {
    socket.write(bytes);
    socket.flush();
  }
  int status() const { return in.startsWith("HTTP/1.1 ") ? in.mid(9, 3).toInt() : 0; }
  bool wait_status(int ms = 2000) { return QTest::qWaitFor([&] { return status() != 0; }, ms); }
  bool wait_closed(int ms = 2000) {
    return QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, ms);
  }
};

QByteArray handshake(const QByteArray& version = "13", const QByteArray& extra = {}) {
  return "GET /api/v1/events HTTP/1.1\r\n" + kHost + "Connection: Upgrade\r\nUpgrade: websocket\r\n" +
         "Sec-WebSocket-Version: " + version + "\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n" + extra + "\r\n";
}

// The HTTP port's waits, short enough for a test.
void quick(hub::HubOptions& o, corvane::SimServer&) {
  o.http_limits.idle_ms = o.http_limits.head_ms = o.http_limits.body_ms = 800;
  o.http_limits.evict_after_ms = 300;
  o.http_limits.linger_ms = 500;
  o.protocol_evict_after_ms = 300;
}

}  // namespace

class TestHubHostile : public QObject {
  Q_OBJECT

 private slots:
  // More upgrades than there are slots, each refused, taken or cut short:
  // every slot comes back, and the API answers after them.
  void upgrades_give_their_slots_back_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");  // 0: the client leaves before an answer
    QTest::newRow("another version") << handshake("99") << 426;
    QTest::newRow("another site") << handshake("13", "Origin: http://evil.example\r\n") << 403;
    QTest::newRow("taken, then closed") << handshake() << 101;
    QTest::newRow("cut short") << handshake().left(60) << 0;
  }
  void upgrades_give_their_slots_back() {
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    HubRig rig(quick);
    const hub::HttpGuard& guard = *rig.hub->http().guard();
    for (int batch = 0; batch < 5; ++batch) {  // 130 in all, 26 at a time
      std::vector<std::unique_ptr<Raw>> clients;
      for (int i = 0; i < 26; ++i) clients.push_back(std::make_unique<Raw>(rig.http_port(), request));
      // The hub has each before it goes: its answer, or its bytes.
      QVERIFY(QTest::qWaitFor([&] {
        return status ? std::all_of(clients.begin(), clients.end(), [](const auto& c) { return c->status(); })
                      : guard.connections() == 26;
      }));
      for (const auto& client : clients) QCOMPARE(client->status(), status);
    }
    QTRY_VERIFY_WITH_TIMEOUT(guard.connections() == 0 && guard.event_clients() == 0, 3000);
    QCOMPARE(rig.hub->events().clients(), 0);
    QCOMPARE(http(rig.http_port(), "GET", "/api/v1/state").status, 200);
  }

  // What a request asks is weighed on its head alone: the answer comes
  // before a byte of the body is sent, and the connection closes.
  void a_request_is_refused_before_its_body_data() {
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<int>("status");
    const QByteArray post = "POST /api/v1/send HTTP/1.1\r\n" + kHost + "Content-Type: application/json\r\n";
    const QByteArray token = "Authorization: Bearer correct-horse-battery-staple\r\n";
    QTest::newRow("Transfer-Encoding twice") << post + token + "Transfer-Encoding: identity\r\n"
                                                "Transfer-Encoding: chunked\r\n\r\n" << 400;
    QTest::newRow("no token") << post + "Content-Length: 60000\r\n\r\n" << 401;
    QTest::newRow("over the limit") << post + token + "Content-Length: 205000000\r\n\r\n" << 413;
    QTest::newRow("a malformed line a byte at a time") << QByteArray("GET /api/v1/ state HTTP/1.1\r\n") << 400;
  }
  void a_request_is_refused_before_its_body() {
    QFETCH(QByteArray, head);
    QFETCH(int, status);
    QTemporaryDir dir;
    HubRig rig([&](hub::HubOptions& o, corvane::SimServer& sim) {
      quick(o, sim);
      o.token_file = test::token_file(dir);
    });
    Raw client(rig.http_port());
    if (head.contains(" state ")) {
      for (const char c : head) {
        client.send(QByteArray(1, c));
        QTest::qWait(2);
      }
    } else {
      client.send(head);
    }
    QVERIFY(client.wait_status());
    QCOMPARE(client.status(), status);
    QVERIFY(client.in.contains("application/problem+json"));
    QVERIFY(client.wait_closed());
    QCOMPARE(rig.sim.log(), QStringList{});
  }

  // 128 connections that hold their slots: a newcomer is told 503 with
  // Retry-After, and is served as soon as the idle make room or the slow
  // are cut off (408).
  void idle_and_slow_connections_give_way_data() {
    QTest::addColumn<QByteArray>("held");
    QTest::addColumn<int>("cut");  // what each is told when its time is up; 0 nothing
    QTest::newRow("idle") << QByteArray() << 0;
    QTest::newRow("slow heads") << QByteArray("GET /api/v1/state HTTP/1.1\r\nHo") << 408;
    QTest::newRow("slow bodies") << "POST /api/v1/send HTTP/1.1\r\n" + kHost +
                                        "Content-Type: application/json\r\nContent-Length: 100\r\n\r\n{" << 408;
  }
  void idle_and_slow_connections_give_way() {
    QFETCH(QByteArray, held);
    QFETCH(int, cut);
    HubRig rig(quick);
    const hub::HttpLimits& limits = rig.hub->options().http_limits;
    std::vector<std::unique_ptr<Raw>> holders;
    for (int i = 0; i < limits.connections; ++i) holders.push_back(std::make_unique<Raw>(rig.http_port(), held));
    QTRY_COMPARE(rig.hub->http().guard()->connections(), limits.connections);
    const test::HttpReply refused = http(rig.http_port(), "GET", "/api/v1/state");
    QCOMPARE(refused.status, 503);
    QCOMPARE(refused.headers.value("retry-after"), QByteArray::number(limits.retry_after_s));
    QElapsedTimer clock;
    clock.start();
    QVERIFY(QTest::qWaitFor([&] { return http(rig.http_port(), "GET", "/api/v1/state").status == 200; }, 3000));
    QVERIFY2(clock.elapsed() < (cut ? limits.body_ms : limits.evict_after_ms) + 1000, qPrintable(QString::number(clock.elapsed())));
    if (cut) {
      QTRY_VERIFY(std::all_of(holders.begin(), holders.end(), [&](const auto& h) { return h->status() == cut; }));
      QTRY_COMPARE(rig.hub->http().guard()->connections(), 0);
    }
  }

  // 64 protocol clients that say nothing: a newcomer is refused while they
  // are fresh, then takes the place of the one quiet longest.
  void quiet_protocol_clients_give_way() {
    HubRig rig([](hub::HubOptions& o, corvane::SimServer&) { o.protocol_evict_after_ms = 1000; });
    std::vector<std::unique_ptr<LineClient>> quiet;
    for (int i = 0; i < hub::ProtocolPort::kMaxClients; ++i) quiet.push_back(std::make_unique<LineClient>(rig.port()));
    QTRY_COMPARE(rig.hub->protocol_port().clients(), hub::ProtocolPort::kMaxClients);
    LineClient early(rig.port());
    QVERIFY(early.wait_closed());
    QTest::qWait(rig.hub->options().protocol_evict_after_ms);
    LineClient late(rig.port());
    late.say("MOD999");
    QVERIFY(late.wait_lines(1));
    QCOMPARE(late.lines(), QStringList{"MOD001"});
    QVERIFY(quiet.front()->wait_closed());
    QCOMPARE(std::count_if(quiet.begin(), quiet.end(), [](const auto& c) { return c->connected(); }),
             hub::ProtocolPort::kMaxClients - 1);
  }

  // A asks which output is current after C selected another: A hears its
  // own, and its routing goes to its own output.
  void a_question_keeps_each_clients_output() {
    HubRig rig;
    const auto before = rig.sim.device().state().inputs;
    LineClient a(rig.port());
    LineClient c(rig.port());
    a.say("OUT001");
    QVERIFY(a.wait_lines(1));
    c.say("OUT002");
    QVERIFY(c.wait_lines(1));
    a.clear();
    a.say("OUT999");
    a.say("INP004");
    QVERIFY(a.wait_lines(2));
    QCOMPARE(a.lines(), (QStringList{"OUT001", "INP004"}));
    QTRY_COMPARE(rig.sim.device().state().inputs[0], 4);
    QCOMPARE(rig.sim.device().state().inputs[1], before[1]);
  }

  // Requests sent before their answers are answered in order; a request
  // behind one the link still works on may instead close the connection
  // after that one's answer (a client sends the rest again); one refused
  // behind requests not yet taken ends the connection.
  void pipelined_requests_keep_their_order_data() {
    QTest::addColumn<QByteArray>("requests");
    QTest::addColumn<QByteArrayList>("answers");  // what each answer holds, in order
    const QByteArray get = "GET /api/v1/state HTTP/1.1\r\n" + kHost + "\r\n";
    const QByteArray patch = "PATCH /api/v1/state HTTP/1.1\r\n" + kHost +
                             "Content-Type: application/json\r\nContent-Length: 17\r\n\r\n{\"key_lock\":true}";
    QTest::newRow("three reads") << get + get + get << QByteArrayList{"\"aspect\"", "\"aspect\"", "\"aspect\""};
    QTest::newRow("a change, then a read") << patch + get << QByteArrayList{"\"changes\"", "\"aspect\""};
    QTest::newRow("a read, then one too long") << get + "POST /api/v1/send HTTP/1.1\r\n" + kHost +
                                                      "Content-Length: 70000\r\n\r\n" << QByteArrayList{};
  }
  void pipelined_requests_keep_their_order() {
    QFETCH(QByteArray, requests);
    QFETCH(QByteArrayList, answers);
    HubRig rig(quick);
    Raw client(rig.http_port(), requests);
    auto split = [&] {
      QByteArrayList each;
      for (qsizetype at = client.in.indexOf("HTTP/1.1 "); at >= 0;) {
        const qsizetype next = client.in.indexOf("HTTP/1.1 ", at + 1);
        each << client.in.mid(at, next < 0 ? -1 : next - at);
        at = next;
      }
      return each;
    };
    QVERIFY(QTest::qWaitFor([&] {
      return (!answers.isEmpty() && split().size() == answers.size() && split().last().endsWith("}\n")) ||
             client.socket.state() == QAbstractSocket::UnconnectedState;
    }, 3000));
    const QByteArrayList seen = split();
    QVERIFY(seen.size() <= answers.size());
    for (qsizetype i = 0; i < seen.size(); ++i) QVERIFY2(seen[i].contains(answers[i]), seen[i].constData());
    if (!seen.isEmpty() && seen.size() < answers.size()) QVERIFY(client.in.contains("Connection: close"));
    QCOMPARE(http(rig.http_port(), "GET", "/api/v1/state").status, 200);
  }
  // The hub stopped, clients gone or the device gone while requests are on
  // their way, round after round at another point of the exchange each time:
  // a stop ends everything within 2 s and nothing more reaches the device; a
  // client gone or the device gone leaves the hub serving the next client.
  void cut_short_mid_request_data() {
    QTest::addColumn<QString>("traffic");  // protocol, http, websocket: what the clients do
    QTest::addColumn<QString>("cut");      // stop, clients gone, device gone
    QTest::addColumn<int>("rounds");
    QTest::newRow("stop during protocol traffic") << "protocol" << "stop" << 13;
    QTest::newRow("stop during HTTP traffic") << "http" << "stop" << 13;
    QTest::newRow("stop during WebSocket traffic") << "websocket" << "stop" << 12;
    QTest::newRow("stop, the device silent") << "silent" << "stop" << 12;
    QTest::newRow("protocol clients gone") << "protocol" << "clients" << 4;
    QTest::newRow("HTTP clients gone") << "http" << "clients" << 4;
    QTest::newRow("the device gone") << "protocol" << "device" << 4;
  }
  void cut_short_mid_request() {
    QFETCH(QString, traffic);
    QFETCH(QString, cut);
    QFETCH(int, rounds);
    for (int round = 0; round < rounds; ++round) {
      HubRig rig(quick);
      rig.faults([&](corvane::Faults& f) {
        f.restart_ms = 100;
        if (traffic == "silent") f.silent = {"VER"};
      });
      std::vector<std::unique_ptr<LineClient>> lines;
      std::vector<std::unique_ptr<Raw>> raws;
      std::vector<std::unique_ptr<QWebSocket>> sockets;
      for (int i = 0; i < 8; ++i) {
        if (traffic == "protocol" || traffic == "silent") {
          lines.push_back(std::make_unique<LineClient>(rig.port()));
          lines.back()->send(traffic == "silent" ? QByteArray("VER999\r").repeated(4) : "MOD999\rOUT999\rBRI991\rMOD005\r");
        } else if (traffic == "http") {
          const QByteArray body = i % 2 ? R"({"line":"VER999"})" : R"({"key_lock":true})";
          raws.push_back(std::make_unique<Raw>(
              rig.http_port(), (i % 2 ? "POST /api/v1/send HTTP/1.1\r\n" : "PATCH /api/v1/state HTTP/1.1\r\n") +
                                   kHost + "Content-Type: application/json\r\nContent-Length: " +
                                   QByteArray::number(body.size()) + "\r\n\r\n" + body));
        } else {
          sockets.push_back(std::make_unique<QWebSocket>());
          sockets.back()->open(QUrl(QStringLiteral("ws://127.0.0.1:%1/api/v1/events").arg(rig.http_port())));
          rig.sim.front_panel(i % 2 ? "MOD005" : "MOD004");
        }
      }
      // Some of it is on the wire: cut at another point each round.
      QVERIFY(QTest::qWaitFor([&] { return !rig.sim.log().isEmpty(); }, 3000));
      QTest::qWait(round * 7 % 40);
      QElapsedTimer clock;
      clock.start();
      if (cut == "stop") {
        rig.hub->shut_down();
        QTRY_VERIFY_WITH_TIMEOUT(rig.hub->link().queued() == 0, 2000);
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
        // What was on its way before the stop has arrived; nothing follows it.
        QTest::qWait(30);
        const QStringList sent = rig.sim.log();
        for (auto& line : lines) line->say("VER999");
        QTest::qWait(50);
        QCOMPARE(rig.sim.log(), sent);
        // Each HTTP request is answered, one way or the other.
        for (auto& raw : raws) QVERIFY(raw->wait_status() || raw->wait_closed());
        rig.hub.reset();
        for (auto& line : lines) QVERIFY(line->wait_closed());
        continue;
      }
      if (cut == "clients") {
        lines.clear();
        raws.clear();
      } else {
        QSignalSpy link_state(&rig.hub->link(), &hub::SharedLink::link_state);
        rig.sim.drop_connection();
        QTRY_VERIFY_WITH_TIMEOUT(link_state.size() >= 2, 8000);
      }
      // The hub goes on: what is left of the work ends, and a newcomer is answered.
      QTRY_VERIFY_WITH_TIMEOUT(rig.hub->link().up() && rig.hub->link().queued() == 0, 8000);
      LineClient next(rig.port());
      next.say("LCK999");
      QVERIFY(next.wait_lines(1, 3000));
      QVERIFY2(next.lines().first().startsWith("LCK00"), qPrintable(next.lines().join(' ')));
    }
  }

  // Ten mode reports a second from the front panel while a client keeps
  // asking: the mode's reads are made once the reports have settled, not
  // once a report, and the client is answered at once all along.
  void a_report_storm_is_read_once_and_a_client_served() {
    HubRig rig;
    LineClient client(rig.port());
    qint64 slowest = 0;
    QElapsedTimer storm;
    storm.start();
    for (int i = 0; i < 20; ++i) {
      rig.sim.front_panel(i % 2 ? "MOD005" : "MOD004");
      const qint64 at = storm.elapsed();
      client.clear();
      QElapsedTimer asked;
      asked.start();
      client.say("VER999");
      // (Every client hears the reports too.)
      QVERIFY(QTest::qWaitFor([&] { return client.lines().contains("VER123"); }, 3000));
      slowest = std::max(slowest, asked.elapsed());
      QTest::qWait(static_cast<int>(std::max<qint64>(0, at + 100 - storm.elapsed())));
    }
    QTRY_VERIFY_WITH_TIMEOUT(rig.hub->link().queued() == 0, 5000);
    const QStringList sent = rig.sim.log();
    qInfo("20 reports in %lld ms: %lld commands to the device, the client's slowest answer %lld ms",
          storm.elapsed(), sent.size(), slowest);
    QVERIFY2(slowest < 500, qPrintable(QString::number(slowest)));
    // One read of what the mode shows, after the storm (another at most, if the machine stalled).
    QVERIFY2(sent.count("ASP999") >= 1 && sent.count("ASP999") <= 2, qPrintable(sent.join(' ')));
    QCOMPARE(rig.hub->link().device().state().mode, 5);
    for (int ch = 0; ch < 4; ++ch)
      QCOMPARE(rig.hub->link().device().state().inputs[ch], std::optional<int>(rig.sim.device().state().inputs[ch]));
  }
};

QTEST_GUILESS_MAIN(TestHubHostile)
#include "test_hub_hostile.moc"

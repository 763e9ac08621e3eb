// The real programs together: quadrel-hub as a process, the panel's window
// and quadrel-cli through it at the same time, and a WebSocket client, all on
// one simulated Corvane; and the hub's command line.
#include <QFileInfo>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPushButton>
#include <QJsonObject>
#include <QProcess>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QWebSocket>

#include "hub_process.h"
#include "panel_fixture.h"
#include "sim_server.h"

using namespace quadrel;
using quadrel::test::HubProcess;
using quadrel::test::PanelFixture;

namespace {

struct Run {
  int code = -1;
  QByteArray out, err;
};

Run cli(const QStringList& arguments) {
  QProcess p;
  p.start(QStringLiteral(QUADREL_CLI_PATH), arguments);
  Run run;
  if (!QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 20000)) p.kill();
  run.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  run.out = p.readAllStandardOutput();
  run.err = p.readAllStandardError();
  return run;
}

}  // namespace

class TestHubClients : public QObject {
  Q_OBJECT

 private slots:
  // The panel, a script and an event stream share the device through the
  // hub, each command's reply reaching its sender and every change the others.
  void panel_script_and_stream_share_one_device() {
    PanelFixture fx({.link = PanelFixture::Link::Ethernet, .connect = false});
    HubProcess hub;
    QVERIFY(hub.start({"--tcp", QStringLiteral("127.0.0.1:%1").arg(fx.sim().tcp_port()), "--listen",
                       QStringLiteral("127.0.0.1:%1").arg(hub.port), "--http",
                       QStringLiteral("127.0.0.1:%1").arg(hub.http_port)}));
    QVERIFY2(hub.wait_log("model read"), hub.log.constData());

    fx.c().txt_ip->setText(QStringLiteral("127.0.0.1:%1").arg(hub.port));
    QVERIFY(fx.connect_ethernet());
    QWebSocket events;
    QList<QJsonObject> records;
    QObject::connect(&events, &QWebSocket::textMessageReceived,
                     [&](const QString& text) { records << QJsonDocument::fromJson(text.toUtf8()).object(); });
    events.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/api/v1/events").arg(hub.http_port)));
    QTRY_COMPARE(records.size(), 1);

    // The script changes the mode while the panel reads everything.
    QProcess script;
    script.start(QStringLiteral(QUADREL_CLI_PATH),
                 {"--tcp", QStringLiteral("127.0.0.1:%1").arg(hub.port), "mode", "quad"});
    fx.full_refresh();
    QVERIFY(QTest::qWaitFor([&] { return script.state() == QProcess::NotRunning; }, 10000));
    QCOMPARE(script.exitCode(), 0);
    QCOMPARE(fx.sim().device().state().mode, 5);
    // The panel heard the script's change as the device's own report.
    QTRY_COMPARE(fx.model().state().mode, 5);
    QVERIFY(QTest::qWaitFor([&] {
      for (const QJsonObject& r : records)
        if (r["line"] == "MOD005" && r["value"] == "quad") return true;
      return false;
    }, 2000));

    // The panel selects an output (once it has read what the mode changed:
    // a click during a wait is dropped); the script reads everything meanwhile.
    QVERIFY(fx.idle());
    fx.click(fx.c().cmd_out[2]);
    QTRY_COMPARE(fx.model().state().channel, 2);
    const Run status = cli({"--tcp", QStringLiteral("127.0.0.1:%1").arg(hub.port), "status", "--json"});
    QCOMPARE(status.code, 0);
    QCOMPARE(QJsonDocument::fromJson(status.out).object()["mode"].toString(), QStringLiteral("quad"));
    QVERIFY(fx.link().state().eth_connected);
    QVERIFY(fx.messages().isEmpty());
  }

  // The command line: what is refused before anything is opened.
  void the_command_line_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("says");
    QTest::newRow("empty address") << QStringList{"--tcp", ""} << 64 << "--tcp is empty";
    QTest::newRow("two links") << QStringList{"--tcp", "a", "--serial", "/dev/null"} << 64 << "two links";
    QTest::newRow("twice") << QStringList{"--tcp", "a", "--tcp", "b"} << 64 << "given 2 times";
    QTest::newRow("protocol beyond loopback") << QStringList{"--tcp", "a", "--listen", "0.0.0.0:2300"} << 64
                                              << "--allow-remote-protocol";
    QTest::newRow("not an address") << QStringList{"--tcp", "a", "--http", "example.org:80"} << 64
                                    << "not an address and port";
    QTest::newRow("port out of range") << QStringList{"--tcp", "a", "--http", "127.0.0.1:65536"} << 64
                                       << "not an address and port";
    QTest::newRow("an MQTT option without a broker") << QStringList{"--tcp", "a", "--mqtt-id", "stage"} << 64
                                                     << "--mqtt-id needs --mqtt URL";
    QTest::newRow("a broker's password on the command line")
        << QStringList{"--tcp", "a", "--mqtt", "mqtt://hub:secret@broker"} << 64 << "--mqtt-password-file";
    QTest::newRow("no broker's URL") << QStringList{"--tcp", "a", "--mqtt", "http://broker"} << 64 << "not mqtt://";
    QTest::newRow("an ID beyond its letters") << QStringList{"--tcp", "a", "--mqtt", "mqtt://b", "--mqtt-id", "a/b"}
                                              << 64 << "letters, digits";
    QTest::newRow("a wildcard in a prefix")
        << QStringList{"--tcp", "a", "--mqtt", "mqtt://b", "--ha-prefix", "home/#"} << 64 << "--ha-prefix";
    QTest::newRow("an authority without TLS") << QStringList{"--tcp", "a", "--mqtt", "mqtt://b", "--mqtt-ca", "/etc/hosts"}
                                              << 64 << "mqtts://";
    QTest::newRow("a password file others read")
        << QStringList{"--tcp", "127.0.0.1:1", "--listen", "127.0.0.1:0", "--http", "127.0.0.1:0", "--mqtt",
                       "mqtt://127.0.0.1:1", "--mqtt-password-file", "/etc/passwd"}
        << 1 << "chmod 600 /etc/passwd";
    QTest::newRow("help") << QStringList{"--help"} << 0 << "--token-file";
  }
  void the_command_line() {
    QFETCH(QStringList, arguments);
    QFETCH(int, code);
    QFETCH(QString, says);
    QProcess p;
    p.start(QStringLiteral(QUADREL_HUB_PATH), arguments);
    QVERIFY(p.waitForFinished(5000));
    QCOMPARE(p.exitCode(), code);
    const QByteArray text = p.readAllStandardOutput() + p.readAllStandardError();
    QVERIFY2(text.contains(says.toUtf8()), text.constData());
    if (code == 64) QCOMPARE(text.count('\n'), 2);
  }

  // Beyond loopback the API's token is made at its place, for its owner only;
  // SIGTERM ends the hub cleanly.
  void a_token_is_made_for_the_world_and_sigterm_ends() {
    QTemporaryDir config;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", config.path());
    HubProcess hub;
    QVERIFY(hub.start({"--tcp", "127.0.0.1:1", "--listen", QStringLiteral("127.0.0.1:%1").arg(hub.port), "--http",
                       QStringLiteral("0.0.0.0:%1").arg(hub.http_port)},
                      env));
    QVERIFY2(hub.wait_log("protocol port on"), hub.log.constData());
    const QFileInfo token(config.filePath("quadrel/hub-token"));
    QVERIFY(token.isFile());
    QCOMPARE(token.size(), 65);
    QCOMPARE(token.permissions(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    QVERIFY(hub.log.contains(token.filePath().toUtf8()));
    hub.process.terminate();
    QVERIFY(hub.process.waitForFinished(3000));
    QCOMPARE(hub.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(hub.process.exitCode(), 0);
    QVERIFY(hub.log.contains("stopping"));
  }

  // A device silent on VER and 20 clients asking for it without end: a stop
  // signal ends the hub within 2 s, the exchange under way ends unanswered,
  // and the log says what was cut short.
  void a_stop_signal_ends_the_hub_under_load() {
    corvane::SimServer sim;
    corvane::SimServer::Options only_tcp;
    only_tcp.pty = false;
    QVERIFY(sim.start(only_tcp));
    corvane::Faults faults;
    faults.silent = {"VER"};
    sim.set_faults(faults);
    HubProcess hub;
    QVERIFY(hub.start({"--tcp", QStringLiteral("127.0.0.1:%1").arg(sim.tcp_port()), "--listen",
                       QStringLiteral("127.0.0.1:%1").arg(hub.port), "--http",
                       QStringLiteral("127.0.0.1:%1").arg(hub.http_port)}));
    QVERIFY2(hub.wait_log("model read"), hub.log.constData());
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (int i = 0; i < 20; ++i) {
      clients.push_back(std::make_unique<QTcpSocket>());
      clients.back()->connectToHost(QStringLiteral("127.0.0.1"), hub.port);
      QVERIFY(clients.back()->waitForConnected(2000));
      clients.back()->write(QByteArray("VER999\r").repeated(8));
    }
    // The clients' own are on their way (the first was the model's read).
    QVERIFY(QTest::qWaitFor([&] { return sim.log().count("VER999") >= 2; }, 5000));
    QElapsedTimer clock;
    clock.start();
    hub.process.terminate();
    QVERIFY(QTest::qWaitFor([&] { return hub.process.state() == QProcess::NotRunning; }, 2000));
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
    qInfo("ended %lld ms after the signal", clock.elapsed());
    QCOMPARE(hub.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(hub.process.exitCode(), 0);
    hub.log += hub.process.readAllStandardError();
    QVERIFY2(hub.log.contains("stopping (Terminated)"), hub.log.constData());
    QVERIFY2(hub.log.contains("the exchange of VER999 ended unanswered") && hub.log.contains("jobs waiting for the link were not run"),
             hub.log.constData());
  }
};

QTEST_MAIN(TestHubClients)
#include "test_hub_clients.moc"

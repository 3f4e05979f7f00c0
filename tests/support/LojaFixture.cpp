/*
 * Builds a small SQLite store for each test, with helpers to fill, query and operate it. SetUp
 * opens the sale and audit databases and applies their schemas before exec seeds the company,
 * profiles and users. servidorEstacao starts a server on the same sale database file and writes
 * the settings that lead to it. The modal steps and tecla play the operator on dialogs and
 * widgets.
 */
#include "support/LojaFixture.h"

#include "db/StoreSchema.h"
#include "core/uFormLogin.h"
#include "core/uFuncoes.h"
#include "payment/PagamentoCartao.h"
#include "platform/DataSet.h"
#include "platform/Database.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {
// The sale forms the tests make carry the tender screen's card button on
// their card controller, as in the real program.
struct RegistroCartao : ::testing::Environment {
    void SetUp() override { RegistrarCartaoVenda(); }
};
// The variable exists so that the call runs during static initialisation, before the tests start.
// GoogleTest takes ownership of the environment, so nothing here deletes it.
const auto* registroCartao = ::testing::AddGlobalTestEnvironment(new RegistroCartao);
} // namespace

void LojaFixture::SetUp()
{
    d = std::make_unique<Tdm>(nullptr);
    kv::db::ConnectionSettings s;
    s.engine = kv::db::Engine::SQLite;
    s.database = st.file(QStringLiteral("loja.db"));
    d->Conexoes().Conexao.open(s);
    kv::storedb::applyStoreSchema(d->Conexoes().Conexao);
    s.database = st.file(QStringLiteral("auditoria.db"));
    d->Conexoes().ConnAuditoria.open(s);
    kv::storedb::applyAuditSchema(d->Conexoes().ConnAuditoria);
    d->Valores().vDataECF = QDate(2026, 1, 2);
    d->Valores().vCaminho = st.path();

    exec(QStringLiteral("insert into CONTRIBUINTE (ID, NOMEFANTASIA) values (1, :n)"), {{QStringLiteral("n"), QStringLiteral("POSTO DEMONSTRAÇÃO")}});
    // Opened after the insert, so the query finds the company row.
    d->Tabelas().CONTRIBUINTE.open(d->Conexoes().Conexao, QStringLiteral("select * from CONTRIBUINTE"));
    // No code is given, so the database numbers the rows and the order must follow the kPerfil
    // constants: ADMINISTRADOR 1, CAIXA 2, GERENTE 3. The assertion below stops the set-up if the
    // last one does not match.
    for (const char* p : {"ADMINISTRADOR", "CAIXA", "GERENTE"})
        exec(QStringLiteral("insert into PERFIL (DESCRICAO) values (:d)"), {{QStringLiteral("d"), QString::fromLatin1(p)}});
    ASSERT_EQ(scalar(QStringLiteral("select CODIGO from PERFIL where DESCRICAO = 'GERENTE'")).toInt(), kPerfilGerente);
    usuario(1, QStringLiteral("ADMIN"), QStringLiteral("adm1"), kPerfilAdmin);
    usuario(2, QStringLiteral("CAIXA"), QStringLiteral("cx2"), kPerfilCaixa);
    usuario(3, QStringLiteral("GERENTE"), QStringLiteral("ger3"), kPerfilGerente);
}

void LojaFixture::TearDown()
{
    // The dialog was built on a connection that belongs to d, so it goes first.
    senhaVendedor_.reset();
    d.reset();
    server.reset();
}

TPecasEstacao LojaFixture::pecas()
{
    // The fixture keeps ownership and lends out a raw pointer, so the returned pieces must not be
    // used after TearDown.
    if (!senhaVendedor_)
        senhaVendedor_ = std::make_unique<TPasswordDlg>(d->Conexoes().Conexao);
    TPecasEstacao p = d->Pecas();
    p.senhaVendedor = senhaVendedor_.get();
    return p;
}

void LojaFixture::servidorEstacao()
{
    kvsim::StationServerSettings s;
    s.database = st.file(QStringLiteral("loja.db"));
    s.user = QStringLiteral("api");
    s.password = QStringLiteral("segredo");
    server = std::make_unique<kvsim::StationServer>(s);
    // The port is known only once the server has started, so the settings file has to be written
    // after this.
    const int porta = server->start();
    ASSERT_GT(porta, 0);
    const auto cifra = [](const QString& v) { return TExec::Crypt(QStringLiteral("C"), v); };
    // The four values go into one arg call, which fills the places in a single pass. Chained calls
    // could replace a %2 that happened to occur inside an enciphered value.
    st.write(QStringLiteral("ConfigGeral.ini"),
             QStringLiteral("[PDV]\r\nNAOFISCAL=N\r\n[DADOS]\r\nSERVIDOR=%1\r\nPORTA=%2\r\nAPI_U=%3\r\nAPI_S=%4\r\n")
                 .arg(cifra(QStringLiteral("127.0.0.1")), cifra(QString::number(porta)), cifra(QStringLiteral("api")),
                      cifra(QStringLiteral("segredo")))
                 .toUtf8());
}

void LojaFixture::exec(const QString& sql, const kv::db::Params& p)
{
    d->Conexoes().Conexao.exec(sql, p);
}

QVariant LojaFixture::scalar(const QString& sql, const kv::db::Params& p)
{
    return d->Conexoes().Conexao.scalar(sql, p);
}

void LojaFixture::usuario(int id, const QString& nome, const QVariant& senha, int perfil)
{
    // The name is bound once and used twice, as user name and as full name.
    exec(QStringLiteral("insert into USUARIO (ID, NOMEUSUARIO, PASSWORD, NOMECOMPLETO, ID_PERFIL) values (:id, :n, :s, :n, :p)"),
         {{QStringLiteral("id"), id}, {QStringLiteral("n"), nome}, {QStringLiteral("s"), senha}, {QStringLiteral("p"), perfil}});
}

void LojaFixture::permissao(int perfil, int tag, const char* ativo)
{
    exec(QStringLiteral("insert into PERFIL_FUNCAO (ID_PERFIL, ID_FUNCAO, Ativo) values (:p, :t, :a)"),
         {{QStringLiteral("p"), perfil}, {QStringLiteral("t"), tag}, {QStringLiteral("a"), QString::fromLatin1(ativo)}});
}

int LojaFixture::linhasLog()
{
    return d->Conexoes().ConnAuditoria.scalar(QStringLiteral("select count(*) from LOG")).toInt();
}

std::function<int(QDialog*)> LojaFixture::entrar(const QString& usuario, const QString& senha)
{
    // The texts are captured by value because the step runs later, when the caller's arguments may
    // be gone.
    return [usuario, senha](QDialog* dlg) {
        auto* f = qobject_cast<TFormLogin*>(dlg);
        EXPECT_NE(f, nullptr);
        // ASSERT macros need a function returning void, so the wrong dialog type is reported by
        // EXPECT and the step then leaves with a rejection.
        if (!f)
            return int(QDialog::Rejected);
        f->edtUsuario->setText(usuario);
        f->edtSenha->setText(senha);
        f->btnEntrar->click();
        return f->result();
    };
}

std::function<int(QDialog*)> LojaFixture::cancelar()
{
    return [](QDialog*) { return int(QDialog::Rejected); };
}

void LojaFixture::tecla(QWidget* w, int key, Qt::KeyboardModifiers m, const QString& texto)
{
    // Widgets may read the event's text rather than its key code, so Return, Enter and Escape get
    // their control characters unless the caller gave a text.
    QString t = texto;
    if (t.isEmpty() && (key == Qt::Key_Return || key == Qt::Key_Enter))
        t = QStringLiteral("\r");
    if (t.isEmpty() && key == Qt::Key_Escape)
        t = QString(QChar(27));
    // Qt offers a key as a shortcut override before the press, and a widget may claim it there.
    // sendEvent delivers each event before returning, so the events can live on the stack.
    QKeyEvent so(QEvent::ShortcutOverride, key, m, t);
    QApplication::sendEvent(w, &so);
    QKeyEvent p(QEvent::KeyPress, key, m, t);
    QApplication::sendEvent(w, &p);
    QKeyEvent r(QEvent::KeyRelease, key, m, t);
    QApplication::sendEvent(w, &r);
}

#include "VendaFixture.h"

#include "core/uFormLogin.h"
#include "db/StoreSchema.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

namespace vendatest {

void postarItem(TVenda& v, const Item& i, int cupom)
{
    kv::DataSet& ds = *v.cdsItem;
    ds.append();
    ds.setValue(QStringLiteral("ID"), i.id);
    ds.setValue(QStringLiteral("DESCRICAO"), i.descricao);
    ds.setValue(QStringLiteral("ITEM"), ds.recordCount() + 1);
    ds.setValue(QStringLiteral("QTD"), i.qtd);
    ds.setValue(QStringLiteral("VALOR"), i.valor);
    ds.setValue(QStringLiteral("DESCONTO"), i.desconto);
    ds.setValue(QStringLiteral("ACRESCIMO"), i.acrescimo);
    ds.setValue(QStringLiteral("VALOR_LIQ"), i.qtd * i.valor - i.desconto + i.acrescimo);
    ds.setValue(QStringLiteral("VL_TOTAL_PROD"), i.qtd * i.valor);
    ds.setValue(QStringLiteral("ID_VENDEDOR"), i.vendedor);
    ds.setValue(QStringLiteral("CANCELADO"), i.cancelado);
    ds.setValue(QStringLiteral("CUPOM"), cupom);
    ds.post();
}

void postarPago(TVenda& v, const QString& indice, double valor)
{
    kv::DataSet& ds = *v.cdspagos;
    ds.append();
    ds.setValue(QStringLiteral("ITEM"), ds.recordCount() + 1);
    ds.setValue(QStringLiteral("INDICE"), indice);
    ds.setValue(QStringLiteral("VALOR"), valor);
    ds.setValue(QStringLiteral("CANCELADO"), QStringLiteral("N"));
    ds.post();
}

void postarForma(TVenda& v, const QString& indice, double valor)
{
    kv::DataSet& ds = *v.cdsForma;
    ds.append();
    ds.setValue(QStringLiteral("COO"), v.FCupom);
    ds.setValue(QStringLiteral("ITEM"), ds.recordCount() + 1);
    ds.setValue(QStringLiteral("INDICE"), indice);
    ds.setValue(QStringLiteral("VALOR"), valor);
    ds.setValue(QStringLiteral("CANCELADO"), QStringLiteral("N"));
    ds.post();
}

void postarBandeira(TVenda& v, const QString& nsu, double valor)
{
    kv::DataSet& ds = *v.cdsBandeiras;
    ds.append();
    ds.setValue(QStringLiteral("COO"), v.FCupom);
    ds.setValue(QStringLiteral("NSU"), nsu);
    ds.setValue(QStringLiteral("NOME_BANDEIRA"), QStringLiteral("VISA"));
    ds.setValue(QStringLiteral("DTHORA_TEF"), QDateTime(QDate(2026, 1, 2), QTime(10, 30, 15)));
    ds.setValue(QStringLiteral("Valor"), valor);
    ds.setValue(QStringLiteral("QTD"), 1);
    ds.setValue(QStringLiteral("COMPROVANTE1"), QString(3000, u'x'));
    ds.post();
}

void postarCarteira(TVenda& v, const QString& idVenda, double valor)
{
    kv::DataSet& ds = *v.cdsCarteiras;
    ds.append();
    ds.setValue(QStringLiteral("COO"), v.FCupom);
    ds.setValue(QStringLiteral("ID_VENDA"), idVenda);
    ds.setValue(QStringLiteral("NOME_CARTEIRA"), QStringLiteral("PIX"));
    ds.setValue(QStringLiteral("Valor"), valor);
    ds.setValue(QStringLiteral("PENDENTE"), QStringLiteral("N"));
    ds.post();
}

} // namespace vendatest

void LojaVendaFixture::SetUp()
{
    d = std::make_unique<Tdm>(nullptr);
    dm = d.get();
    kv::db::ConnectionSettings s;
    s.engine = kv::db::Engine::SQLite;
    s.database = st.file(QStringLiteral("loja.db"));
    d->Conexao.open(s);
    kv::storedb::applyStoreSchema(d->Conexao);
    s.database = st.file(QStringLiteral("auditoria.db"));
    d->ConnAuditoria.open(s);
    kv::storedb::applyAuditSchema(d->ConnAuditoria);
    d->vDataECF = QDate(2026, 1, 2);
    d->vCaminho = st.path();
    exec(QStringLiteral("insert into CONTRIBUINTE (ID, NOMEFANTASIA, CIDADE, UF) values (1, :n, :c, 'SP')"),
         {{QStringLiteral("n"), QStringLiteral("LOJA DEMONSTRAÇÃO")}, {QStringLiteral("c"), QStringLiteral("CAMPINAS")}});
    d->CONTRIBUINTE.Abrir(d->Conexao, QStringLiteral("select * from CONTRIBUINTE"));
    for (const char* p : {"ADMINISTRADOR", "CAIXA"})
        exec(QStringLiteral("insert into PERFIL (DESCRICAO) values (:d)"), {{QStringLiteral("d"), QString::fromLatin1(p)}});
    const auto usuario = [this](int id, const char* nome, const char* senha, int perfil) {
        exec(QStringLiteral("insert into USUARIO (ID, NOMEUSUARIO, PASSWORD, NOMECOMPLETO, ID_PERFIL) values (:id, :n, :s, :n, :p)"),
             {{QStringLiteral("id"), id}, {QStringLiteral("n"), QString::fromLatin1(nome)},
              {QStringLiteral("s"), QString::fromLatin1(senha)}, {QStringLiteral("p"), perfil}});
    };
    usuario(1, "ADMIN", "adm1", kPerfilAdmin);
    usuario(2, "CAIXA", "cx2", kPerfilCaixa);
}

void LojaVendaFixture::TearDown()
{
    dm = nullptr;
    d.reset();
}

void LojaVendaFixture::exec(const QString& sql, const kv::db::Params& p) { d->Conexao.exec(sql, p); }

void LojaVendaFixture::abrirCaixa(int usuario, const QDate& data)
{
    exec(QStringLiteral("insert into CAIXA (ID_USUARIO, DATA) values (:u, :d)"),
         {{QStringLiteral("u"), usuario}, {QStringLiteral("d"), data}});
}

std::function<int(QDialog*)> LojaVendaFixture::entrar(const QString& usuario, const QString& senha)
{
    return [usuario, senha](QDialog* dlg) {
        auto* f = qobject_cast<TFormLogin*>(dlg);
        EXPECT_NE(f, nullptr);
        if (!f)
            return int(QDialog::Rejected);
        f->edtUsuario->setText(usuario);
        f->edtSenha->setText(senha);
        f->btnEntrar->click();
        return f->result();
    };
}

std::function<int(QDialog*)> LojaVendaFixture::cancelar()
{
    return [](QDialog*) { return int(QDialog::Rejected); };
}

void LojaVendaFixture::tecla(QWidget* w, int key, Qt::KeyboardModifiers m, const QString& texto)
{
    QString t = texto;
    if (t.isEmpty() && key == Qt::Key_Escape)
        t = QString(QChar(27));
    QKeyEvent so(QEvent::ShortcutOverride, key, m, t);
    QApplication::sendEvent(w, &so);
    QKeyEvent p(QEvent::KeyPress, key, m, t);
    QApplication::sendEvent(w, &p);
    QKeyEvent r(QEvent::KeyRelease, key, m, t);
    QApplication::sendEvent(w, &r);
}

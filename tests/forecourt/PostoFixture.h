#pragma once
// A store with two fuel products, nozzles on both (one priced through a
// price table, one whose table lacks the product) and the pump-automation
// stand-in listening, with the data module's channel pointed at it.
#include "core/PostoDados.h"
#include "forecourt/ServicosPosto.h"
#include "sim/bombas/Bombas.h"
#include "support/LojaFixture.h"
#include "platform/Database.h"

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>

class PostoFixture : public LojaFixture {
protected:
    kvsim::Bombas bombas;
    int operador = 2;

    void SetUp() override
    {
        LojaFixture::SetUp();
        if (HasFatalFailure())
            return;
        d->OperadorVenda = [this] { return operador; };
        d->AtualizaDataHora();
        d->vDataECF = d->DataHoje();
        exec(QStringLiteral("insert into PRODUTOS (ID, DESCRICAO, VALOR_VENDA, TIPO) values (10, 'GASOLINA COMUM', 6.29, 2)"));
        exec(QStringLiteral("insert into PRODUTOS (ID, DESCRICAO, VALOR_VENDA, TIPO) values (11, 'ETANOL', 4.19, 2)"));
        exec(QStringLiteral("insert into PRODUTOS (ID, DESCRICAO, VALOR_VENDA, TIPO) values (12, 'DIESEL S10', 5.99, 2)"));
        exec(QStringLiteral("insert into TABELA_PRECO_PROD (ID_TABELA, ID_PRODUTO, VALOR) values (3, 10, 6.09)"));
        bico("001", 10, "", "GASOLINA 1");
        bico("002", 10, "3", "GASOLINA 2");
        bico("003", 11, "3", "ETANOL 1"); // the table lacks the product: price 0
        bico("004", 11, "", "ETANOL 2");
        const int porta = bombas.start();
        ASSERT_GT(porta, 0);
        d->IdTCPClient1().port = quint16(porta);
        d->IdTCPClient1().readTimeoutMs = 3000;
        d->vPostoIP = QStringLiteral("127.0.0.1");
    }
    // The forecourt's services over the fixture's data module, without a sale form.
    TServicosPosto servicosPosto() { return TServicosPosto{d->Pecas(), nullptr}; }
    void bico(const char* nr, int produto, const char* tabela, const char* nome)
    {
        exec(QStringLiteral("insert into BICOS (NRTANQUE, NRBICO, CODIGO, TABELA_PRECO, NOME, ID_CONTRIBUINTE) "
                            "values ('01', :nr, :p, :t, :n, 1)"),
             {{"nr", QString::fromLatin1(nr)}, {"p", produto}, {"t", QString::fromLatin1(tabela)}, {"n", QString::fromLatin1(nome)}});
    }
    // LOG texts in the order written.
    QStringList log()
    {
        QStringList l;
        for (const QSqlRecord& r : d->ConnAuditoria.rows(QStringLiteral("select FUNCAO, ID_USUARIO from LOG order by ID"))) {
            l << r.value(0).toString();
            EXPECT_EQ(r.value(1).toInt(), operador);
        }
        return l;
    }
    QStringList textos() const
    {
        QStringList t;
        for (const kv::MessageRecord& m : op.messages)
            t << m.title + QStringLiteral(": ") + m.text;
        return t;
    }
    template <class F>
    static F* widget(QDialog* dlg, const char* nome)
    {
        F* w = dlg->findChild<F*>(QString::fromLatin1(nome));
        EXPECT_NE(w, nullptr) << nome;
        return w;
    }
    // The nozzle dialog answered: nozzle typed and left, value typed (when
    // given), "Confirmar" pressed.
    static std::function<int(QDialog*)> escolherBico(const QString& nr, const QString& valor = {},
                                                     const QString& litros = {})
    {
        return [=](QDialog* dlg) {
            widget<QLineEdit>(dlg, "EditBico")->setText(nr);
            QMetaObject::invokeMethod(dlg, "EditBicoExit");
            if (!valor.isNull())
                widget<QLineEdit>(dlg, "EditValor")->setText(valor);
            if (!litros.isNull())
                widget<QLineEdit>(dlg, "editLitros")->setText(litros);
            widget<QPushButton>(dlg, "btnpadrao")->click();
            return dlg->result();
        };
    }
};

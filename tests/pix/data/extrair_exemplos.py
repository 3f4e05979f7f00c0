#!/usr/bin/env python3
"""Writes pix-api-examples.json: the 'example' bodies of pix-api-openapi.yaml
that the Pix schema classes read and write, references resolved.

    python3 tests/pix/data/extrair_exemplos.py
"""
import json
import os
import re

import yaml

AQUI = os.path.dirname(os.path.abspath(__file__))
# Bodies of the resources the schema classes model (charges, due-date
# charges, received Pix, refunds, lists of them, problems); recurrences,
# lots, locations and webhooks have no classes here.
MODELADOS = re.compile(r"^(cobBody\d+|cobResponse\d+|pixResponse\d+|devolucao\w+|getCobs\w*|getPix\d+|\w+Example\d+)$")


def resolver(raiz, valor):
    if isinstance(valor, dict):
        if set(valor) == {"allOf"} and len(valor["allOf"]) == 1 and "$ref" in valor["allOf"][0]:
            return resolver(raiz, seguir(raiz, valor["allOf"][0]["$ref"]))
        if set(valor) == {"$ref"}:
            return resolver(raiz, seguir(raiz, valor["$ref"]))
        return {k: resolver(raiz, v) for k, v in valor.items()}
    if isinstance(valor, list):
        return [resolver(raiz, v) for v in valor]
    return valor


def seguir(raiz, ref):
    no = raiz
    for parte in ref.lstrip("#/").split("/"):
        no = no[parte]
    return no


def main():
    with open(os.path.join(AQUI, "pix-api-openapi.yaml"), encoding="utf-8") as f:
        doc = yaml.safe_load(f)
    exemplos = {}
    for nome, ex in doc["components"]["examples"].items():
        if MODELADOS.match(nome) and "value" in ex:
            exemplos[nome] = resolver(doc, ex["value"])
    with open(os.path.join(AQUI, "pix-api-examples.json"), "w", encoding="utf-8") as f:
        json.dump(exemplos, f, ensure_ascii=False, indent=1)
        f.write("\n")


if __name__ == "__main__":
    main()

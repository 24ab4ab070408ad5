#!/usr/bin/env python3
"""Runs scripts/check-layers over small scratch trees."""

import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check-layers")

# A clean tree with the three known upward links in it.
CLEAN_TREE = {
    "platform/GLKMath.h": "",
    "core/CMisc.h": '#include "platform/GLKMath.h"\n',
    "core/GLES2.cpp": '#include "core/CMisc.h"\n#include "scene/GLES2LightNode.h"\n',
    "core/CGLESFrameBuffer.cpp": '#include "geometry/CGLESGeometry.h"\n#include "geometry/CGLESRect2D.h"\n',
    "geometry/CGLESGeometry.h": '#include "core/CMisc.h"\n',
    "geometry/CGLESRect2D.h": '#include "CGLESGeometry.h"\n',
    "scene/GLES2LightNode.h": '#include "render/GLES2Renderer.h"\n',
    "render/GLES2Renderer.h": '#include "scene/GLES2LightNode.h"\n',
    "render/GLES2ShadowPass.h": '#include "render/GLES2Renderer.h"\n',
    "physics/PhysicsNode.h": '#include "scene/GLES2LightNode.h"\n#include <vector>\n#include "missing/Elsewhere.h"\n',
    "toys/Toy.h": '#include "physics/PhysicsNode.h"\n',
    "game/base/Game.h": '#include "toys/Toy.h"\n#include "railway/Rail.h"\n',
    "game/track/Track.h": '#include "game/base/Game.h"\n#include "game/terrain/Ground.h"\n',
    "game/terrain/Ground.h": '#include "game/track/Track.h"\n',
    "game/facade/Facade.h": '#include "game/track/Track.h"\n',
    "railway/Rail.h": '#include "physics/PhysicsNode.h"\n',
}


def run_check(tree):
    with tempfile.TemporaryDirectory() as root:
        for rel, text in tree.items():
            path = os.path.join(root, "src", rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
        result = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True)
        return result.returncode, result.stderr


class CheckLayersTest(unittest.TestCase):
    def test_clean_tree_passes(self):
        code, output = run_check(CLEAN_TREE)
        self.assertEqual(code, 0, output)
        self.assertEqual(output, "")

    def test_upward_includes_fail(self):
        # (file, its text, text the refusal line must contain)
        cases = [
            ("core/CGLESTexture.cpp", '#include "scene/GLES2LightNode.h"\n',
             "src/core/CGLESTexture.cpp:1: core includes scene/GLES2LightNode.h"),
            ("geometry/CGLESMesh.cpp", '#include "core/CMisc.h"\n  #  include "render/GLES2Renderer.h"\n',
             "src/geometry/CGLESMesh.cpp:2: geometry includes render/GLES2Renderer.h"),
            ("scene/GLES2World.cpp", '#include "render/GLES2ShadowPass.h"\n',
             "scene includes render/GLES2ShadowPass.h"),
            ("core/Relative.cpp", '#include "../scene/GLES2LightNode.h"\n',
             "core includes scene/GLES2LightNode.h"),
            ("railway/Switch.h", '#include "toys/Toy.h"\n', "railway includes toys/Toy.h"),
            ("toys/Engine.h", '#include "railway/Rail.h"\n', "toys includes railway/Rail.h"),
            ("platform/Platform.cpp", '#include "core/CMisc.h"\n', "platform includes core/CMisc.h"),
            ("game/trains/Train.cpp", '#include "game/facade/Facade.h"\n',
             "src/game/trains/Train.cpp:1: game/trains includes game/facade/Facade.h from game/facade"),
            ("game/base/Record.cpp", '#include "game/track/Track.h"\n',
             "game/base includes game/track/Track.h from game/track"),
            ("game/Loose.cpp", "", "src/game/Loose.cpp: the game file is in no folder"),
        ]
        for rel, text, expected in cases:
            with self.subTest(file=rel):
                tree = dict(CLEAN_TREE)
                tree[rel] = text
                code, output = run_check(tree)
                self.assertEqual(code, 1, output)
                self.assertIn(expected, output)


if __name__ == "__main__":
    unittest.main()

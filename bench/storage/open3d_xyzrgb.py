#!/usr/bin/env python3
"""Times Open3D reading one .xyzrgb file and writing it back out.

Usage: open3d_xyzrgb.py IN OUT; prints "<points> <read seconds> <write seconds>".
"""
import sys
import time

import open3d as o3d

start = time.perf_counter()
cloud = o3d.io.read_point_cloud(sys.argv[1], format="xyzrgb")
read = time.perf_counter() - start
start = time.perf_counter()
o3d.io.write_point_cloud(sys.argv[2], cloud, write_ascii=True)
write = time.perf_counter() - start
print(len(cloud.points), read, write)

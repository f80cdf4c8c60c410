"""Reference rate for "points into a 2 cm voxel grid": Open3D's voxel_down_sample on the same
candidates the points-manager benchmark observes. Prints: points seconds_per_call."""
import sys
import time

import numpy as np
import open3d as o3d

data = np.loadtxt(sys.argv[1], dtype=np.float64)
cloud = o3d.geometry.PointCloud()
cloud.points = o3d.utility.Vector3dVector(data[:, 0:3])
cloud.colors = o3d.utility.Vector3dVector(data[:, 3:6] / 255.0)
rounds = int(sys.argv[2])
cloud.voxel_down_sample(0.02)  # warm up
start = time.perf_counter()
for _ in range(rounds):
    cloud.voxel_down_sample(0.02)
print(len(data), (time.perf_counter() - start) / rounds)

#!/usr/bin/python3
"""bench/evaluate_pandas.py: the peer of quillmore-evaluate on one quantity.

A straightforward vectorised script, as a modeller would write it with pandas
and numpy: read_csv with whitespace separators, the station lines told by
their missing columns, np.interp between the model samples around each
observation (at most MAX_GAP apart, exact hits as they are), missing values
dropped, then the same statistics per station, per month and pooled, written
as CSV.

    evaluate_pandas.py OBS.IMEDS MODEL.IMEDS OUT.csv
"""
import sys

import numpy as np
import pandas as pd

MAX_GAP = 3 * 3600


def read_imeds(path):
    frame = pd.read_csv(path, sep=r"\s+", header=None, skiprows=3,
                        names=["a", "b", "c", "d", "e", "f", "g"], dtype={"a": str})
    station_rows = frame["d"].isna()
    frame["station"] = frame["a"].where(station_rows).ffill()
    data = frame[~station_rows]
    seven = data["g"].notna().any()
    value = (data["g"] if seven else data["f"]).astype(float).to_numpy()
    when = pd.to_datetime(pd.DataFrame({
        "year": data["a"].astype(int), "month": data["b"].astype(int),
        "day": data["c"].astype(int), "hour": data["d"].astype(int),
        "minute": data["e"].astype(int),
        "second": data["f"].astype(int) if seven else 0}))
    seconds = when.to_numpy().astype("datetime64[s]").astype(np.int64)
    out = pd.DataFrame({"station": data["station"].to_numpy(), "time": seconds, "value": value})
    return out[(out["value"] != -999.0) & np.isfinite(out["value"])]


def scores(o, m):
    n = len(o)
    if n == 0:
        return [0] + [""] * 23
    d = m - o
    bias = d.mean()
    urmse = np.sqrt(((d - bias) ** 2).mean())
    mo, mm = o.mean(), m.mean()
    soo, smm = ((o - mo) ** 2).sum(), ((m - mm) ** 2).sum()
    som = ((o - mo) * (m - mm)).sum()
    varies_o, varies_m = o.min() != o.max(), m.min() != m.max()
    mean_abs_o = np.abs(o).mean()
    will = ((np.abs(m - mo) + np.abs(o - mo)) ** 2).sum()
    row = [n, mo, mm, np.sqrt(soo / n), np.sqrt(smm / n), bias, np.sqrt((d ** 2).mean()), urmse,
           np.abs(d).mean(), np.abs(d).max(),
           urmse / mean_abs_o if mean_abs_o else "",
           som / np.sqrt(soo * smm) if n > 1 and varies_o and varies_m else "",
           som / soo if varies_o else "", mm - som / soo * mo if varies_o else "",
           1 - (d ** 2).sum() / soo if varies_o else "",
           1 - (d ** 2).sum() / will if will else ""]
    row += list(np.percentile(o, [50, 90, 95, 99])) + list(np.percentile(m, [50, 90, 95, 99]))
    return row


def main(obs_path, model_path, out_path):
    obs, model = read_imeds(obs_path), read_imeds(model_path)
    model["station"] = model["station"].str.upper().str.replace(r"^NDBC_?", "", regex=True)
    models = {name: group for name, group in model.groupby("station", sort=False)}
    rows, pooled = [], []
    for station, group in obs.groupby("station", sort=False):
        group = group.drop_duplicates("time").sort_values("time")
        found = models.get(station.upper().removeprefix("NDBC_").removeprefix("NDBC"))
        if found is None:
            continue
        found = found.drop_duplicates("time").sort_values("time")
        mt, mv = found["time"].to_numpy(), found["value"].to_numpy()
        t, o = group["time"].to_numpy(), group["value"].to_numpy()
        after = np.searchsorted(mt, t)
        inside = (t >= mt[0]) & (t <= mt[-1])
        exact = (after < len(mt)) & (mt[np.minimum(after, len(mt) - 1)] == t)
        gap = mt[np.clip(after, 1, len(mt) - 1)] - mt[np.clip(after - 1, 0, len(mt) - 2)]
        keep = exact | (inside & (gap <= MAX_GAP))
        m = np.interp(t[keep], mt, mv)
        paired = pd.DataFrame({"time": t[keep], "obs": o[keep], "model": m})
        paired["month"] = pd.to_datetime(paired["time"], unit="s").dt.strftime("%Y-%m")
        pooled.append(paired)
        rows.append([station, "all"] + scores(paired["obs"].to_numpy(), paired["model"].to_numpy()))
        for month, part in paired.groupby("month"):
            rows.append([station, month] + scores(part["obs"].to_numpy(), part["model"].to_numpy()))
    everything = pd.concat(pooled)
    rows.append(["ALL", "all"] + scores(everything["obs"].to_numpy(), everything["model"].to_numpy()))
    for month, part in everything.groupby("month"):
        rows.append(["ALL", month] + scores(part["obs"].to_numpy(), part["model"].to_numpy()))
    pd.DataFrame(rows).to_csv(out_path, index=False, header=False, float_format="%.6g")


if __name__ == "__main__":
    main(*sys.argv[1:4])
